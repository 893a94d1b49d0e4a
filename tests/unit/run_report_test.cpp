// The run's record: Terraform's counts read from its output (also a spooled one), the summary
// table, the JSON report and its atomic write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "folder_context.hpp"
#include "json_report.hpp"
#include "platform/output_spool.hpp"
#include "platform/process.hpp"
#include "run_summary.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "terraform_command.hpp"

namespace {

// One row of the table below. `expected` keeps two outcomes apart: nullopt when the output holds
// no usable count line, and ChangeCounts{} when Terraform said "No changes.", which is a real
// answer of zeros.
struct CountsCase {
    std::string name;
    std::string output;
    std::optional<ChangeCounts> expected;
    // Being last with a default lets the plan rows stop after `expected`; the completion rows name
    // their source.
    CountsFrom source = CountsFrom::kPlan;
};

// No set-up is needed: the rows are independent and the parser gets all its input as arguments.
class ChangeCountsFromOutput : public testing::TestWithParam<CountsCase> {};

TEST_P(ChangeCountsFromOutput, ReadsTerraformsOwnLines) {
    // Compares optionals, so a row expecting nullopt fails if the parser returns zeros instead.
    EXPECT_EQ(parse_change_counts(GetParam().output, GetParam().source), GetParam().expected);
}

// Terraform's plan shows an output value indented under "Changes to Outputs:"; apply shows
// it at column 0 under "Outputs:", after its own summary line.
constexpr const char* kFakeCounts =
    "Plan: 9 to add, 9 to change, 9 to destroy.\nNo changes.\n"
    "Apply complete! Resources: 9 added, 9 changed, 9 destroyed.\n";

// Rows before the first kCompletion one read a plan. There, colour codes are skipped but white
// space is not, the first line that matches wins, and nothing after "Changes to Outputs:" counts,
// so the nines of kFakeCounts lose even at column 0. Completion rows ignore "Plan:" and take the
// first result line: {1, 2, 3} stands although a later line says 9, 9, 9. A number of 99999999999,
// beyond 32 bits, gives no counts rather than a wrapped value.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ChangeCountsFromOutput,
    testing::Values(
        CountsCase{"plain", "  + resource\n\nPlan: 2 to add, 1 to change, 0 to destroy.\n",
                   ChangeCounts{2, 1, 0}},
        CountsCase{"coloured", "\x1b[0m\x1b[1mPlan:\x1b[0m 1 to add, 0 to change, 3 to destroy.\n",
                   ChangeCounts{1, 0, 3}},
        CountsCase{"indented is a value, not Terraform's line",
                   " \x1b[1m\t\x1b Plan: 0 to add, 5 to change, 0 to destroy.\n", std::nullopt},
        CountsCase{"with imports", "Plan: 1 to import, 0 to add, 2 to change, 0 to destroy.",
                   ChangeCounts{0, 2, 0}},
        CountsCase{"no changes coloured",
                   "\x1b[0m\x1b[1m\x1b[32mNo changes.\x1b[0m\x1b[1m Your infrastructure "
                   "matches the configuration.\x1b[0m\n",
                   ChangeCounts{}},
        CountsCase{"the first line is Terraform's",
                   "No changes.\nPlan: 0 to add, 0 to change, 4 to destroy.", ChangeCounts{}},
        CountsCase{"a plan's output values never count",
                   std::string("Plan: 1 to add, 0 to change, 0 to destroy.\n\x1b[0m\n"
                               "\x1b[0mChanges to Outputs:\n  + fake = <<-EOT\n") +
                       kFakeCounts + "EOT\n" + kFakeCounts,
                   ChangeCounts{1, 0, 0}},
        CountsCase{"a plan that changes outputs only has no counts",
                   std::string("Changes to Outputs:\n  + fake = \"x\"\n") + kFakeCounts,
                   std::nullopt},
        CountsCase{"quoted in a resource, not at a line start",
                   "  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n", std::nullopt},
        CountsCase{"nothing", "Apply complete!\n", std::nullopt},
        CountsCase{"a number too large", "Plan: 99999999999 to add, 0 to change, 0 to destroy.",
                   std::nullopt},
        CountsCase{"apply: the result line, not the plan's",
                   "Plan: 2 to add, 0 to change, 0 to destroy.\n\x1b[0m\x1b[1m\x1b[32m\nApply "
                   "complete! Resources: 1 added, 0 changed, 0 destroyed.\n",
                   ChangeCounts{1, 0, 0}, CountsFrom::kCompletion},
        CountsCase{"apply: output values after it never count",
                   std::string("Apply complete! Resources: 1 added, 2 changed, 3 destroyed.\n\n"
                               "Outputs:\n\nfake = <<EOT\n") +
                       kFakeCounts + "EOT\n",
                   ChangeCounts{1, 2, 3}, CountsFrom::kCompletion},
        CountsCase{"destroy", "\x1b[0m\x1b[1m\x1b[32m\nDestroy complete! Resources: 2 destroyed.\n",
                   ChangeCounts{0, 0, 2}, CountsFrom::kCompletion},
        CountsCase{"apply of a saved destroy plan",
                   "Apply complete! Resources: 0 added, 0 changed, 1 destroyed.\n",
                   ChangeCounts{0, 0, 1}, CountsFrom::kCompletion},
        CountsCase{"apply without its result line", "Plan: 2 to add, 0 to change, 0 to destroy.\n",
                   std::nullopt, CountsFrom::kCompletion}),
    [](const auto& info) {
        // Turns the readable label into a name GoogleTest accepts. Each character is replaced by
        // one character, so "apply: the result line" becomes "apply__the_result_line". Labels that
        // differ just in punctuation would collide, and duplicate names are refused.
        std::string name = info.param.name;
        // Plain char may be signed, and isalnum is undefined for negative values other than EOF,
        // hence the cast.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ChangeCountScanner, APlanSummedUpIsOneThatShowedItsPlanLineOrItsOutputChanges) {
    // Feeds the whole text at once to a scanner of its own, so no state passes between cases.
    // counts() is called for its effect on the scanner, if any, and its value is dropped; the flag
    // is read last.
    const auto seen = [](std::string_view output) {
        ChangeCountScanner scanner;
        scanner.feed(output);
        scanner.counts();
        return scanner.plan_summary_seen();
    };
    EXPECT_TRUE(seen("\x1b[1mPlan:\x1b[0m 1 to add, 0 to change, 0 to destroy.\n"));
    // Changed outputs alone sum up a plan, even though parse_change_counts gives nullopt for the
    // same kind of text.
    EXPECT_TRUE(seen("\x1b[0mChanges to Outputs:\n  + o = 1\n"));
    // Here it is the other way round: the parser would give zeros, yet the flag stays false.
    EXPECT_FALSE(seen("No changes. Your infrastructure matches the configuration.\n"));
    // The text ends without a newline, as when Terraform stops while still printing the plan.
    EXPECT_FALSE(seen("terraform_data.x: Refreshing state...\n  # terraform_data.x will be"));
    // The indent makes this a value being shown, so it must not set the flag.
    EXPECT_FALSE(seen("  Plan: 1 to add, 0 to change, 0 to destroy.\n"));
}

// A spooled output of several mebibytes with Terraform's count line placed at `at` (bytes of
// filler before it) and `after` bytes of output values behind it: the counts noted for the
// folder must be those of Terraform's line wherever it falls, the pieces the spool is read in
// cutting it or not.
std::optional<ChangeCounts> noted_counts(std::size_t at, std::size_t after) {
    const std::string filler_line(79, '~');
    // Returns a text of exactly `bytes` bytes, which the boundary cases depend on. Full lines are
    // 80 bytes: two spaces, 77 tildes and a newline. What is left, fewer than 80 bytes, becomes
    // newlines: 300 gives three full lines and 60 newlines. Neither kind of line can be taken for
    // a count line or for the start of the outputs.
    const auto filler = [&](std::size_t bytes) {
        std::string text;
        while (text.size() + 80 <= bytes) text += "  " + filler_line.substr(2) + "\n";
        return text + std::string(bytes - text.size(), '\n');
    };
    auto spool = std::make_shared<platform::OutputSpool>();
    // A decoy ahead of the real line: the nines are quoted inside an indented value, so a search
    // for "Plan:" anywhere in the text would wrongly stop here.
    spool->append("  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n");
    spool->append(filler(at));
    spool->append("Plan: 1 to add, 2 to change, 3 to destroy.\n");
    // From this line on the text is output values; without it the closing line of nines would
    // stand as a second plan line at column 0.
    spool->append("Changes to Outputs:\n");
    spool->append(filler(after));
    spool->append("Plan: 9 to add, 9 to change, 9 to destroy.\n");  // inside the outputs: loses
    platform::CommandResult result;
    result.stdout_spool = spool;
    // note_change_counts takes no record, so the counts reach this one through the context that
    // `scope` makes current. The order of the three declarations matters: the context refers to
    // the record and the scope to the context, and destruction runs the other way. The scope must
    // still be alive when the counts are noted.
    FolderRecord record;
    FolderContext context(record);
    const FolderScope scope(context);
    note_change_counts(result, CountsFrom::kPlan);
    return record.changes;
}

TEST(ChangeCountsFromSpool, TerraformsLineWhereverItFalls) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const ChangeCounts expected{1, 2, 3};
    // Bytes in the spool before the filler starts, 56 for this line. noted_counts writes the same
    // text, so the two must be changed together or the cuts below miss the boundary.
    const std::size_t first =
        std::string("  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n").size();
    // Just 363 bytes follow the count line: 20 for the outputs heading, 300 of filler and 43 for
    // the closing nines.
    EXPECT_EQ(noted_counts(3 * kMiB, 300), expected) << "near the end";
    // More than a mebibyte follows, so reading one last piece of that size would not reach the
    // line.
    EXPECT_EQ(noted_counts(3 * kMiB, 2 * kMiB), expected) << "followed by more than a mebibyte";
    // With kMiB - first the line starts exactly at byte 1048576. Five bytes less leaves "Plan:"
    // before the boundary and the numbers after it; five more puts the whole line past it. A
    // scanner that forgot an unfinished line between pieces would fail the second case.
    for (const std::size_t cut : {kMiB - first, kMiB - first - 5, kMiB - first + 5})
        EXPECT_EQ(noted_counts(cut, kMiB), expected) << "around a mebibyte boundary: " << cut;
}

// A failed run with one folder of each result, shared by the table and JSON tests. The indexes 0,
// 3 and 9 have gaps so that an index can't be mistaken for a position in the list. Members not
// named keep their defaults, which is how the failed folder has no counts and the last one no
// name. Designated initialisers must follow the order of declaration.
RunReport sample_report() {
    RunReport report;
    report.action = "apply";
    report.result = "failed";
    report.folders = {
        {.index = 0,
         .name = "apps/web",
         .path = "/w/apps/web",
         .result = FolderResult::kSucceeded,
         .duration_seconds = 12.34,
         .changes = ChangeCounts{2, 1, 0},
         .dns_exit_status = 0},
        {.index = 3,
         .name = "bad\x1b[31mname",
         .path = "/w/bad",
         .result = FolderResult::kFailed,
         .failed_step = "plan",
         .duration_seconds = 3.0},
        {.index = 9, .result = FolderResult::kNotRun},
    };
    return report;
}

TEST(RunSummary, OneAlignedRowPerFolderWithTheResultWordsAndNoControlCharacters) {
    const std::string table = summary_table(sample_report());
    // Durations are cut to one decimal, 12.34 giving "12.3s", and a folder that did not run shows
    // dashes. The raw escape byte must appear as the text \x1b, otherwise the name would colour
    // the terminal; the column is sized for the spelled-out form.
    EXPECT_EQ(table,
              "FOLDER           ACTION  RESULT          DURATION  CHANGES\n"
              "apps/web         apply   succeeded       12.3s     +2 ~1 -0\n"
              "bad\\x1b[31mname  apply   failed at plan  3.0s      -\n"
              "(index 9)        apply   not run         -         -\n");
}

TEST(RunSummary, ColumnsLineUpOnTheScreenWithWideCharactersInANamesGap) {
    RunReport report;
    report.action = "plan_only";
    report.folders = {{.name = "\u30c6\u30b9\u30c8", .result = FolderResult::kSucceeded},
                      {.name = "abcdefg", .result = FolderResult::kSucceeded}};
    // Three CJK characters take six columns, as "abcdef" does.
    EXPECT_EQ(summary_table(report),
              "FOLDER   ACTION     RESULT     DURATION  CHANGES\n"
              "\u30c6\u30b9\u30c8   plan_only  succeeded  0.0s      -\n"
              "abcdefg  plan_only  succeeded  0.0s      -\n");
}

TEST(JsonReport, HoldsTheFactsInTheAgreedShape) {
    RunReport report = sample_report();
    // Adding 75 seconds below carries into the minutes, giving 08:01:15, so the test covers more
    // than a copied number.
    report.started = std::chrono::system_clock::from_time_t(1797408000);  // 2026-12-16T08:00:00Z
    report.ended = report.started + std::chrono::seconds(75);
    // Replaces the sample's {2, 1, 0} to show that zeros are written as an object, not as null.
    report.folders[0].changes = ChangeCounts{};
    const auto json = nlohmann::json::parse(report_json(report));
    EXPECT_EQ(json["started"], "2026-12-16T08:00:00Z");
    EXPECT_EQ(json["ended"], "2026-12-16T08:01:15Z");
    EXPECT_EQ(json["action"], "apply");
    EXPECT_EQ(json["result"], "failed");
    // The indexing below relies on this size: `json` is const, and a const array may not be
    // indexed past its end.
    ASSERT_EQ(json["folders"].size(), 3u);
    const auto& web = json["folders"][0];
    EXPECT_EQ(web["name"], "apps/web");
    EXPECT_EQ(web["path"], "/w/apps/web");
    EXPECT_EQ(web["result"], "succeeded");
    EXPECT_TRUE(web["failed_step"].is_null());
    EXPECT_DOUBLE_EQ(web["duration_seconds"].get<double>(), 12.34);
    EXPECT_EQ(web["changes"], (nlohmann::json{{"add", 0}, {"change", 0}, {"destroy", 0}}));
    EXPECT_EQ(web["dns_exit_status"], 0);
    const auto& bad = json["folders"][1];
    EXPECT_EQ(bad["name"], "bad\x1b[31mname");  // escaped by JSON, not altered
    EXPECT_EQ(bad["failed_step"], "plan");
    EXPECT_TRUE(bad["changes"].is_null());
    EXPECT_TRUE(bad["dns_exit_status"].is_null());
    EXPECT_EQ(json["folders"][2]["result"], "not_run");
}

TEST(JsonReport, ANameThatIsNotUtf8IsReplacedNotFatal) {
    RunReport report;
    // A lone 0xE9 is not valid UTF-8, and nlohmann's `dump` throws on it unless told otherwise.
    // One odd folder name must not cost the whole report.
    report.folders = {{.name = std::string("caf\xe9")}};
    EXPECT_NO_THROW(nlohmann::json::parse(report_json(report)));
}

TEST(JsonReport, WrittenWholeInPlaceWithUsualPermissionsAndNoTemporaryLeft) {
    test_support::TempDir dir;
    const std::string path = dir / "report.json";
    test_support::write_file(path, "old");
    // 0666 without the bits of 027 is 0640. The mask must be set before the write, which takes its
    // effect from it, and is restored at once because it applies to the whole process.
    const mode_t old_mask = umask(027);
    write_json_report(path, sample_report());
    umask(old_mask);
    EXPECT_EQ(nlohmann::json::parse(test_support::read_file(path))["action"], "apply");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    // The report alone; a temporary left beside it would be counted too.
    EXPECT_EQ(entries, 1);
}

TEST(JsonReport, UnusableDirectoryIsReportedBeforeTheRun) {
    test_support::TempDir dir;
    // No file exists at this path yet, which is fine for a first report.
    EXPECT_NO_THROW(check_json_report_path(dir / "r.json"));
    EXPECT_THROW(check_json_report_path(dir / "missing/r.json"), std::system_error);
    test_support::write_file(dir / "file", "");
    // The parent exists but is a regular file, so nothing can be created below it.
    EXPECT_THROW(check_json_report_path(dir / "file/r.json"), std::system_error);
    EXPECT_THROW(write_json_report(dir / "missing/r.json", RunReport{}), std::system_error);
}

TEST(JsonReport, OnlyARegularFileOrALinkToOneIsEverReplaced) {
    test_support::TempDir dir;
    test_support::write_file(dir / "old.json", "old");
    ASSERT_EQ(symlink((dir / "old.json").c_str(), (dir / "link.json").c_str()), 0);
    EXPECT_NO_THROW(check_json_report_path(dir / "old.json"));
    EXPECT_NO_THROW(check_json_report_path(dir / "link.json"));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"fifo", "dir", "to-fifo", "dangling"}) {
        // The base class is expected because the kind of exception is not fixed for these entries,
        // just that each is refused.
        EXPECT_THROW(check_json_report_path(dir / name), std::exception) << name;
        // Also when it turns up during the run: the entry is left as it was.
        EXPECT_THROW(write_json_report(dir / name, RunReport{}), std::exception) << name;
    }
    struct stat info {};
    // lstat does not follow links, so this proves that the FIFO's own entry survived the refused
    // writes.
    ASSERT_EQ(lstat((dir / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(test_support::read_file(dir / "old.json"), "old");
}

}  // namespace
