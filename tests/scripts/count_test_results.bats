#!/usr/bin/env bats
# scripts/count-test-results: the counts behind the test command's summary line, from
# ctest's JUnit file and the bats suites' own reports.

load ../lib/helpers

setup() { common_setup; }
teardown() { common_teardown; }

# bats_report SUITE CASES...: a bats JUnit report for SUITE; each case is pass, skip or fail.
bats_report() {
    local suite="$1" case
    shift
    mkdir -p "reports/$suite"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<testsuites><testsuite name=\"$suite\">"
        for case in "$@"; do
            case "$case" in
            pass) echo '<testcase classname="s" name="p" time="0.1" />' ;;
            skip) echo '<testcase classname="s" name="s" time="0"><skipped>SKIPPED: no tool</skipped></testcase>' ;;
            fail) echo '<testcase classname="s" name="f" time="0.1"><failure type="failure">x</failure></testcase>' ;;
            esac
        done
        echo '</testsuite></testsuites>'
    } >"reports/$suite/report.xml"
}

@test "passed, failed and skipped are counted apart, a bats suite by its own cases" {
    cat >ctest.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="t" tests="9" failures="2" disabled="1" skipped="3">
  <testcase name="Unit.Passes" classname="Unit.Passes" status="run"><system-out/></testcase>
  <testcase name="Unit.Fails" classname="Unit.Fails" status="fail"><failure message=""/></testcase>
  <testcase name="Unit.Skips" classname="Unit.Skips" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/></testcase>
  <testcase name="Unit.Off" classname="Unit.Off" status="disabled"><skipped message="Disabled"/></testcase>
  <testcase name="Unit.Missing" classname="Unit.Missing" status="notrun"><skipped message="Unable to find executable"/></testcase>
  <testcase name="cli/mixed" classname="cli/mixed" status="fail"><failure message=""/></testcase>
  <testcase name="cli/killed" classname="cli/killed" status="fail"><failure message="Timeout"/></testcase>
  <testcase name="cli/unreported" classname="cli/unreported" status="run"><system-out/></testcase>
  <testcase name="tui/broken" classname="tui/broken" status="fail"><failure message=""/></testcase>
</testsuite>
XML
    bats_report cli/mixed pass pass skip fail
    bats_report cli/killed pass pass
    mkdir -p reports/tui/broken && echo '<testsuites><testsuite' >reports/tui/broken/report.xml

    run "$TFRUNNER_SOURCE_DIR/scripts/count-test-results" ctest.xml reports
    [ "$status" -eq 0 ]
    # passed: Unit.Passes, 2 in cli/mixed, 2 in cli/killed, cli/unreported
    # failed: Unit.Fails, Unit.Missing (never started), 1 in cli/mixed, cli/killed itself,
    #         tui/broken (its report is unreadable, so ctest's word counts)
    # skipped: Unit.Skips, Unit.Off, 1 in cli/mixed
    [ "$output" = "6 5 3" ]
}
