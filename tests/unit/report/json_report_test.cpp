// The JSON report and its atomic write.

#include "report/json_report.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/sample_report.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::sample_report;

// The report text is read back through a JSON parser, so key order and spacing don't matter, just
// keys, values and types.
TEST(JsonReport, HoldsTheFactsInTheAgreedShape) {
    RunReport report = sample_report();
    report.started = std::chrono::system_clock::from_time_t(1797408000);  // 2026-12-16T08:00:00Z
    report.ended = report.started + std::chrono::seconds(75);
    // Counts of zero are not absent counts: this folder must give an object of three zeros, while
    // the second folder, which has none, gives null.
    report.folders[0].changes = ChangeCounts{};
    const auto json = nlohmann::json::parse(report_json(report));
    EXPECT_EQ(json["started"], "2026-12-16T08:00:00Z");
    EXPECT_EQ(json["ended"], "2026-12-16T08:01:15Z");
    EXPECT_EQ(json["action"], "apply");
    EXPECT_EQ(json["result"], "failed");
    // An assertion, since `json` is const and indexing a const array past its end is undefined
    // behaviour.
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
    // 0xE9 opens a multi-byte UTF-8 sequence that never follows. nlohmann's `dump` throws on such
    // bytes by default, so report_json must choose another error handling; what the name turns
    // into is left open here.
    report.folders = {{.name = std::string("caf\xe9")}};
    EXPECT_NO_THROW(nlohmann::json::parse(report_json(report)));
}

TEST(JsonReport, WrittenWholeInPlaceWithUsualPermissionsAndNoTemporaryLeft) {
    test_support::TempDir dir;
    const std::string path = dir / "report.json";
    test_support::write_file(path, "old");
    // With this mask a file created as 0666 ends up 0640, the mode expected below; a temporary
    // from mkstemp would keep 0600. The mask belongs to the whole process, so it is put back right
    // after the write.
    const mode_t old_mask = umask(027);
    write_json_report(path, sample_report());
    umask(old_mask);
    EXPECT_EQ(nlohmann::json::parse(test_support::read_file(path))["action"], "apply");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The iterator also lists hidden names, so a leftover temporary would make this 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(JsonReport, UnusableDirectoryIsReportedBeforeTheRun) {
    test_support::TempDir dir;
    // The target itself may be absent; its directory may not.
    EXPECT_NO_THROW(check_json_report_path(dir / "r.json"));
    EXPECT_THROW(check_json_report_path(dir / "missing/r.json"), std::system_error);
    test_support::write_file(dir / "file", "");
    EXPECT_THROW(check_json_report_path(dir / "file/r.json"), std::system_error);
    // Writing reports the same failure without a check before it.
    EXPECT_THROW(write_json_report(dir / "missing/r.json", RunReport{}), std::system_error);
}

TEST(JsonReport, OnlyARegularFileOrALinkToOneIsEverReplaced) {
    test_support::TempDir dir;
    test_support::write_file(dir / "old.json", "old");
    ASSERT_EQ(symlink((dir / "old.json").c_str(), (dir / "link.json").c_str()), 0);
    EXPECT_NO_THROW(check_json_report_path(dir / "old.json"));
    EXPECT_NO_THROW(check_json_report_path(dir / "link.json"));
    // Opening a FIFO for writing normally blocks until a reader comes, so code that opened the
    // target before looking at its type could hang here.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"fifo", "dir", "to-fifo", "dangling"}) {
        EXPECT_THROW(check_json_report_path(dir / name), std::exception) << name;
        // Also when it turns up during the run: the entry is left as it was.
        EXPECT_THROW(write_json_report(dir / name, RunReport{}), std::exception) << name;
    }
    struct stat info {};
    // lstat looks at the entry itself; a rename over it would have left a regular file.
    ASSERT_EQ(lstat((dir / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Checking the path, directly or through the link, must not truncate the old report.
    EXPECT_EQ(test_support::read_file(dir / "old.json"), "old");
}

}  // namespace
