// The folder run flow end to end in-process, with a fake terraform and a fake DNS tool
// recording what they were asked.

#include "flow/run_flow.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "support/fake_programs.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/stdio_redirect.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialog.hpp"
#include "workspace/discovery.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

using test_support::kFakeBin;

// Answers the action dialog with a fixed choice (nothing: dismissed), or fails to show.
class ScriptedDialogs : public ui::Dialogs {
  public:
    std::optional<std::string> action;
    // Makes radiolist return an error after its arguments are checked, which sends the flow to the
    // text menu.
    bool fail = false;
    // Counts failed showings too, so a test can prove that a flag skipped the dialog or that it
    // came up once.
    int shown = 0;
    Expected<std::optional<std::vector<std::string>>> checklist(
        const std::string&, const std::string&, const std::vector<ui::DialogEntry>&,
        const std::optional<ui::DialogStyle>&) override {
        // The request already carries the folder indexes, so a call here would mean the flow asked
        // for folders it had been given.
        throw std::logic_error("no folder dialog in these tests");
    }
    Expected<std::optional<std::string>> radiolist(
        const std::string& title, const std::string& text,
        const std::vector<ui::DialogEntry>& entries,
        const std::optional<ui::DialogStyle>& style) override {
        ++shown;
        EXPECT_EQ(title, "Select one service");
        EXPECT_EQ(text, "Choose a service:");
        EXPECT_FALSE(style.has_value());
        std::vector<std::string> seen;
        // Compared in order as value=label. The value is what comes back as the choice, so
        // "apply_p" must stay in step with the tests that script it.
        for (const auto& e : entries) seen.push_back(e.value + "=" + e.label);
        EXPECT_EQ(seen, (std::vector<std::string>{"apply=apply", "apply_p=apply with paralel",
                                                  "destroy=destroy", "plan_only=plan only"}));
        if (fail) return error(ErrorKind::kFailed, "standard input is not a terminal");
        return action;
    }
};

// One run's return value with its two streams kept apart: standard output whole, since prompts are
// searched for in it, and standard error split into log lines.
struct FlowRun {
    bool result = false;
    std::string out;
    std::vector<std::string> log;
};

// Gives each test a clone of three folders and an environment that points at the fakes, which
// write what they were asked under rec.
class RunFlow : public testing::Test {
  protected:
    void SetUp() override {
        platform::create_directories(tmp / "rec");
        for (const char* name : {"alpha", "beta", "gamma"}) add_folder(name);
    }

    void add_folder(const std::string& name) {
        platform::create_directories(tmp / ("repo/" + name));
        write_file(tmp / ("repo/" + name + "/main.tf"), "");
    }

    // Folder names in the order discovery lists them.
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        // A request's indexes count into this list, so tests look names up here instead of
        // assuming that alpha comes first.
        for (const auto& folder : find_terraform_folders(tmp / "repo"))
            names.push_back(folder.name);
        return names;
    }

    // Feeds stdin_text to the prompts and captures both streams around one run_selected call.
    // Tests that need an exception or a standard input that stays open call run_selected
    // themselves.
    FlowRun run(const std::vector<int>& indexes, bool plan_only, bool apply, bool destroy,
                const std::string& stdin_text = "") {
        test_support::ScriptedStdin input(stdin_text);
        FlowRun run;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::optional<Action> action;
        // The first flag set in the order plan_only, destroy, apply decides, so run({0}, true,
        // true, false) asks for kPlanOnly. With none set the action stays empty and the flow has
        // to ask for it.
        if (plan_only) {
            action = Action::kPlanOnly;
        } else if (destroy) {
            action = Action::kDestroy;
        } else if (apply) {
            action = Action::kApply;
        }
        run.result = run_selected({.folder_indexes = indexes, .action = action});
        run.log = test_support::log_lines(testing::internal::GetCapturedStderr());
        run.out = testing::internal::GetCapturedStdout();
        return run;
    }

    // The selection run over the clone with the dialogs in use; each folder's outcome goes
    // into record_into when it is set.
    bool run_selected(const RunRequest& request) {
        // run_selection takes a report in any case, so a local one stands in when the test gave
        // none.
        RunReport own_report;
        return run_selection(request, tmp / "repo", *shown_dialogs,
                             record_into != nullptr ? *record_into : own_report);
    }

    // Not owned: the report must live until the run returns, and a test whose report has gone out
    // of scope must set this again before its next run.
    RunReport* record_into = nullptr;  // where run() records each folder, when set

    // The record grows over all runs of one test, so a second run is compared with the total, not
    // with its own calls alone.
    std::vector<std::string> terraform_calls() const {
        return test_support::read_lines(tmp / "rec/calls");
    }
    std::vector<std::string> dns_calls() const {
        return test_support::read_lines(tmp / "rec/dns/calls");
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared first because the members below build their paths from it; being destroyed last,
    // the directory also outlives them.
    TempDir tmp;
    test_support::FakeProgramsOnPath fakes{tmp / "fakebin", {"terraform"}};
    ScopedEnv record{"FAKE_TF_RECORD", tmp / "rec"};
    ScopedEnv hostrig{"HOSTRIG_PATH", kFakeBin + "/hostrig"};
    // Members are initialised before SetUp, which makes only rec, so the comma expression creates
    // rec/dns first and then yields its path.
    ScopedEnv hostrig_dir{"FAKE_HOSTRIG_DIR",
                          (platform::create_directories(tmp / "rec/dns"), tmp / "rec/dns")};
    ScriptedDialogs dialogs;
    // Tests that script or count the menu point this at dialogs. The others pass a flag, so no
    // menu comes up.
    ui::Dialogs* shown_dialogs = &ui::terminal_dialogs();
};

// The calls each folder makes before its action, in order. A plan-only run or a dismissed menu
// leaves exactly these four, and a failing one cuts the list short.
const std::vector<std::string> kPreparation{"terraform --version", "terraform init -backend=false",
                                            "terraform init", "terraform plan"};

// Repeats the calls in sequence, as folders run one after another: times(2, kPreparation) holds
// eight.
std::vector<std::string> times(int n, const std::vector<std::string>& calls) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), calls.begin(), calls.end());
    return all;
}

TEST_F(RunFlow, ApplyByFlagRunsEveryStepWithParallelismTenThenDns) {
    shown_dialogs = &dialogs;
    const auto names = listed();
    const FlowRun r = run({1}, false, true, false);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(dialogs.shown, 0);
    std::vector<std::string> expected = kPreparation;
    expected.push_back("terraform apply -parallelism=10");
    EXPECT_EQ(terraform_calls(), expected);
    // The run's own standard input is empty here, so the "yes" that terraform read was supplied by
    // the flow.
    EXPECT_EQ(test_support::read_file(tmp / "rec/stdin"), "yes\n");
    EXPECT_EQ(dns_calls(), std::vector<std::string>{"--action=pihole_add --confirm --once"});
    EXPECT_EQ(r.log.front(), "INFO - Selected folder: " + names[1]);
    EXPECT_EQ(r.log[1], "INFO - Folder path: " + tmp.path() + "/repo/" + names[1]);
    EXPECT_EQ(r.log.back(), "INFO - Adding entries into DNS");
    EXPECT_NE(
        r.out.find("DNS registration: args=[\"" + kFakeBin + "/hostrig\", \"--action=pihole_add\""),
        std::string::npos);
    // An apply asked for by flag takes the default of ten without a question; only the apply_p
    // choice prompts.
    EXPECT_EQ(r.out.find("Enter parallelism"), std::string::npos);
}

TEST_F(RunFlow, PlanOnlyWinsOverApply) {
    const FlowRun r = run({0}, true, true, false);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(terraform_calls(), kPreparation);
    EXPECT_TRUE(dns_calls().empty());
    // This line tells a requested plan from a dismissed menu: both make the same four calls, but
    // ActionChoice expects it to be absent after a dismissal.
    EXPECT_EQ(r.log.back(), "INFO - Plan completed successfully (no apply)");
}

TEST_F(RunFlow, DestroyRunsNoDnsStep) {
    const FlowRun r = run({0}, false, false, true);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(terraform_calls().back(), "terraform destroy");
    EXPECT_TRUE(dns_calls().empty());
}

// A choice from the menu and what must follow it. stdin_text answers the parallelism prompt, so it
// is filled only for apply_p.
struct ActionCase {
    std::optional<std::string> choice;
    std::string stdin_text;
    std::optional<std::string> last_call;  // nothing: the folder ends after plan
    bool dns;
};

class ActionChoice : public RunFlow, public testing::WithParamInterface<ActionCase> {};

TEST_P(ActionChoice, DecidesWhatFollowsThePlan) {
    dialogs.action = GetParam().choice;
    shown_dialogs = &dialogs;
    const FlowRun r = run({0}, false, false, false, GetParam().stdin_text);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(dialogs.shown, 1);
    const auto calls = terraform_calls();
    if (GetParam().last_call) {
        // The plan_only case comes this way too, since its "terraform plan" is the last
        // preparation call. Only the dismissed dialog has no last_call.
        EXPECT_EQ(calls.back(), *GetParam().last_call);
    } else {
        EXPECT_EQ(calls, kPreparation);
        EXPECT_FALSE(has(r.log, "INFO - Plan completed successfully (no apply)"));
    }
    EXPECT_EQ(dns_calls().size(), GetParam().dns ? 1u : 0u);
    const bool prompted = r.out.find("Enter parallelism value (default 10): ") != std::string::npos;
    // An empty optional is unequal to "apply_p", so the dismissed case expects no prompt.
    EXPECT_EQ(prompted, GetParam().choice == "apply_p");
}

// Only an empty answer becomes 10. Other answers reach terraform as typed, without the newline: "
// 5" keeps its space and "many" is passed on as a word.
INSTANTIATE_TEST_SUITE_P(
    Choices, ActionChoice,
    testing::Values(ActionCase{"apply", "", "terraform apply -parallelism=10", true},
                    ActionCase{"apply_p", "\n", "terraform apply -parallelism=10", true},
                    ActionCase{"apply_p", " 5\n", "terraform apply -parallelism= 5", true},
                    ActionCase{"apply_p", "many\n", "terraform apply -parallelism=many", true},
                    ActionCase{"destroy", "", "terraform destroy", false},
                    ActionCase{"plan_only", "", "terraform plan", false},
                    ActionCase{std::nullopt, "", std::nullopt, false}));

TEST_F(RunFlow, ActionTextMenuStandsInWhenTheDialogCannotBeShown) {
    dialogs.fail = true;
    shown_dialogs = &dialogs;
    // Three answers for one menu: 9 is out of range, x is no number, and each brings its own
    // message and another try; 3 then picks destroy.
    const FlowRun r = run({0}, false, false, false, "9\nx\n3\n");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.log[0], "ERROR - Error in ncurses menu: standard input is not a terminal");
    EXPECT_EQ(r.log[1], "INFO - Falling back to basic input method");
    EXPECT_NE(
        r.out.find(
            "\n============================================================\nSELECT ONE SERVICE\n"
            "============================================================\n1. apply\n"
            "2. apply with paralel\n3. destroy\n4. plan only\n0. Cancel\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Please enter a number between 1 and 4\n"), std::string::npos);
    EXPECT_NE(r.out.find("Please enter a valid number\n"), std::string::npos);
    EXPECT_EQ(terraform_calls().back(), "terraform destroy");
}

TEST_F(RunFlow, EndOfInputAtTheActionMenuDismissesIt) {
    dialogs.fail = true;
    shown_dialogs = &dialogs;
    // End of input at this menu counts as a dismissal: the folder is still planned and the run
    // succeeds. At the parallelism prompt it is an error instead.
    const FlowRun r = run({0}, false, false, false, "");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(terraform_calls(), kPreparation);
}

TEST_F(RunFlow, EndOfInputAtTheParallelismPromptIsAnError) {
    dialogs.action = "apply_p";
    shown_dialogs = &dialogs;
    test_support::ScriptedStdin input("");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // No action is given, so the dialog is asked, and its apply_p leads to the prompt that finds
    // no input.
    EXPECT_FALSE(run_selected({.folder_indexes = {0}}));
    const std::string log = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR - No answer at the parallelism prompt (end of input)"),
              std::string::npos)
        << log;
    // The prompt comes before the first folder's steps, so a failure there leaves no terraform
    // call behind.
    EXPECT_TRUE(terraform_calls().empty());
}

TEST_F(RunFlow, BadIndexesStopTheFlowAfterEarlierFoldersRan) {
    // With three folders the valid indexes are 0 to 2. Each is checked as its turn comes: 0 runs,
    // 7 ends the flow and 1 is not reached.
    FlowRun r = run({0, 7, 1}, true, false, false);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(terraform_calls(), kPreparation);  // folder 0 only
    EXPECT_EQ(r.log.back(), "ERROR - Invalid folder selection");

    // A negative index is refused like one past the end. As it comes first, the error is the only
    // log line.
    r = run({-1}, true, false, false);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.log, std::vector<std::string>{"ERROR - Invalid folder selection"});
}

TEST_F(RunFlow, RepeatedIndexRunsTwiceAndEmptySelectionRunsNothing) {
    // Repeats are not merged: index 2 given twice makes all four calls twice.
    FlowRun r = run({2, 2}, true, false, false);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(terraform_calls(), times(2, kPreparation));

    dialogs.action = "apply_p";
    shown_dialogs = &dialogs;
    // The action is settled whatever the selection holds, so an empty one still brings up the
    // dialog and the prompt, which takes the 4, and then succeeds with nothing run.
    r = run({}, false, false, false, "4\n");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_NE(r.out.find("Enter parallelism value (default 10): "), std::string::npos);
    EXPECT_EQ(terraform_calls().size(), 8u);  // nothing more than before
}

TEST_F(RunFlow, FailedValidationInTheSecondFolderStopsTheFlow) {
    const auto names = listed();
    // With other.tf in place of main.tf the folder keeps its place in the list, so index 1 still
    // reaches it, but its validation fails.
    std::remove((tmp / ("repo/" + names[1] + "/main.tf")).c_str());
    write_file(tmp / ("repo/" + names[1] + "/other.tf"), "");
    const FlowRun r = run({0, 1, 2}, true, false, false);
    EXPECT_FALSE(r.result);
    // Five calls: four from the first folder and the version check of the second, which stops
    // before init. The third makes none.
    EXPECT_EQ(terraform_calls(), (std::vector<std::string>{
                                     "terraform --version", "terraform init -backend=false",
                                     "terraform init", "terraform plan", "terraform --version"}));
    EXPECT_EQ(r.log.back(), "WARNING - No Terraform configuration files found in this folder");
}

TEST_F(RunFlow, FailedApplyStillRegistersDnsRunsTheNextFolderAndFailsTheFlow) {
    ScopedEnv fail_apply("FAKE_TF_EXIT_apply", "1");
    const FlowRun r = run({0, 1}, false, true, false);
    EXPECT_FALSE(r.result);
    // One DNS call per folder although both applies failed: a failed apply ends neither its
    // folder's steps nor the run, and shows only in the final result.
    EXPECT_EQ(dns_calls().size(), 2u);
    EXPECT_EQ(std::count_if(r.log.begin(), r.log.end(),
                            [](const std::string& l) {
                                // Searching backwards from position 0 can match only at the start,
                                // so this tests the prefix and leaves the rest of the message
                                // free.
                                return l.rfind("ERROR - Terraform apply failed: ", 0) == 0;
                            }),
              2);
}

TEST_F(RunFlow, MissingOrFailingDnsToolIsCaughtPerFolder) {
    const auto names = listed();
    {
        // Confined to this block so that the run after it finds the fake tool again.
        ScopedEnv missing("HOSTRIG_PATH", tmp / "no-such-hostrig");
        const FlowRun r = run({0, 1}, false, true, false);
        EXPECT_FALSE(r.result);
        EXPECT_TRUE(has(r.log, "ERROR - Error in Terraform flow for folder " + names[0] +
                                   ": Command not found: no such file '" + tmp.path() +
                                   "/no-such-hostrig' (HOSTRIG_PATH names the DNS tool; "
                                   "default /myapps/bin/hostrig)"));
        // The error stays with its folder: the next one is still started, though the run as a
        // whole returns false.
        EXPECT_TRUE(has(r.log, "INFO - Selected folder: " + names[1]));
        EXPECT_EQ(r.out.find("DNS registration:"), std::string::npos);
    }
    ScopedEnv failing("FAKE_HOSTRIG_STATUS", "3");
    const FlowRun r = run({0}, false, true, false);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(
        r.log.back(),
        "ERROR - Error in Terraform flow for folder " + names[0] + ": Command '" + kFakeBin +
            "/hostrig --action=pihole_add --confirm --once' returned non-zero exit status 3.");
    // The registration line is printed only when the tool succeeds; a non-zero status gives the
    // error above instead.
    EXPECT_EQ(r.out.find("DNS registration:"), std::string::npos);
}

TEST_F(RunFlow, RescanFindingNothingEndsBeforeAnyPrompt) {
    platform::remove_tree(tmp / "repo");
    dialogs.action = "apply_p";
    shown_dialogs = &dialogs;
    // The apply_p choice and the answer 5 stand ready, so a prompt shown before the rescan would
    // appear in the output and fail the check below.
    const FlowRun r = run({0}, false, false, false, "5\n");
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.log.back(), "ERROR - No Terraform folders found");
    EXPECT_EQ(r.out.find("Enter parallelism"), std::string::npos);
    EXPECT_TRUE(terraform_calls().empty());
}

TEST_F(RunFlow, InterruptAtTheParallelismPromptReachesTheCaller) {
    dialogs.action = "apply_p";
    shown_dialogs = &dialogs;
    // Clearing after the handler is installed drops an interrupt left from earlier, so that only
    // the one sent below counts.
    platform::install_interrupt_handler();
    platform::clear_interrupt();
    // Standard input stays open and silent: the prompt blocks until Ctrl-C.
    test_support::ScriptedStdin in("", /*keep_open=*/true);
    std::string out;
    {
        // The output has to be readable while the run is still blocked at its prompt, because the
        // signal waits for that text to appear.
        const test_support::CapturedFd captured(STDOUT_FILENO);
        const test_support::SigintOnceShown operator_presses_ctrl_c(
            captured, "Enter parallelism value (default 10): ");
        // The interrupt must pass through the flow as an exception; turned into a plain false, it
        // would look like an ordinary failure to the caller.
        EXPECT_THROW(run_selected({.folder_indexes = {0}}), platform::Interrupted);
        out = captured.text();
    }
    // Leaves no pending interrupt for the tests that follow in the same process.
    platform::clear_interrupt();
    EXPECT_NE(out.find("Enter parallelism value (default 10): "), std::string::npos);
    EXPECT_TRUE(terraform_calls().empty());
}

TEST_F(RunFlow, RecordsEachFolderWithItsCountsDnsStatusAndFailedStep) {
    ScopedEnv plan_line{"FAKE_TF_STDOUT", "Plan: 1 to add, 2 to change, 0 to destroy.\n"};
    ScopedEnv apply_fails{"FAKE_TF_EXIT_apply", "1"};
    ScopedEnv dns_fails{"FAKE_HOSTRIG_STATUS", "3"};
    RunReport report;
    record_into = &report;
    const FlowRun r = run({0, 2, 1, 7}, false, true, false);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(report.action, "apply");
    // One record per requested index, in request order, so the invalid 7 has one as well.
    ASSERT_EQ(report.folders.size(), 4u);
    const auto names = listed();
    for (const int i : {0, 1, 2}) {
        const FolderRecord& folder = report.folders[static_cast<std::size_t>(i)];
        // Records follow the request 0, 2, 1, while index is the place in discovery's list: the
        // second record has index 2 and the name names[2].
        EXPECT_EQ(folder.name, names[static_cast<std::size_t>(folder.index)]);
        EXPECT_EQ(folder.result, FolderResult::kFailed);
        EXPECT_EQ(folder.failed_step, "apply");  // the first failure, not the DNS one after it
        // Read from the fake's plan line, in the order add, change, destroy.
        EXPECT_EQ(folder.changes, (ChangeCounts{1, 2, 0}));
        EXPECT_EQ(folder.dns_exit_status, 3);
        EXPECT_GT(folder.duration_seconds, 0);
    }
    EXPECT_EQ(report.folders[3].index, 7);
    // No folder stands behind index 7, so its record keeps the index and has no name to give.
    EXPECT_EQ(report.folders[3].result, FolderResult::kNotRun);
    EXPECT_TRUE(report.folders[3].name.empty());
}

TEST_F(RunFlow, RecordsThePreparationStepThatStoppedTheRun) {
    struct Case {
        const char* variable;
        std::string failed_step;
    };
    // A failing init is recorded as "validate" because the first init, the one with
    // -backend=false, belongs to that step; the second init is not reached.
    for (const Case& c : {Case{"FAKE_TF_EXIT_init", "validate"}, Case{"FAKE_TF_EXIT_plan", "plan"},
                          Case{"FAKE_TF_EXIT_version", "version"}}) {
        SCOPED_TRACE(c.variable);
        ScopedEnv failing{c.variable, "1"};
        RunReport report;
        // The report is new in each round, so the pointer must be set again before the run.
        record_into = &report;
        EXPECT_FALSE(run({1, 0}, true, false, false).result);
        EXPECT_EQ(report.action, "plan_only");
        EXPECT_EQ(report.folders[0].result, FolderResult::kFailed);
        EXPECT_EQ(report.folders[0].failed_step, c.failed_step);
        // Unlike a failed apply, a failed preparation step ends the run, yet the folder after it
        // still gets a record.
        EXPECT_EQ(report.folders[1].result, FolderResult::kNotRun);
    }
}

TEST_F(RunFlow, DnsFailureAfterASuccessfulApplyIsTheFailedStep) {
    ScopedEnv dns_fails{"FAKE_HOSTRIG_STATUS", "4"};
    RunReport report;
    record_into = &report;
    run({0}, false, true, false);
    // With the apply successful, the DNS failure is the first one and takes the field; after a
    // failed apply it would show only in dns_exit_status.
    EXPECT_EQ(report.folders[0].failed_step, "dns");
    EXPECT_EQ(report.folders[0].dns_exit_status, 4);
    EXPECT_FALSE(report.folders[0].changes.has_value());  // the fake printed no plan line
}

}  // namespace
