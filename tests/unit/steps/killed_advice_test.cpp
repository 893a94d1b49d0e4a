// Which backend a killed run's advice is worded for: what init recorded, wherever the data
// directory is, and nothing (a local state) for what is no such record.
#include "steps/killed_advice.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr const char* kHttp = R"({"version":3,"backend":{"type":"http","config":{}}})";

TEST(KilledAdvice, TheBackendInitRecordedWhereverTheDataDirectoryIs) {
    struct Case {
        const char* name;
        std::optional<std::string> data_dir;  // TF_DATA_DIR, unset when absent
        const char* record;                   // where the record is, below the folder
        const char* text;                     // nullptr: a FIFO there, which nobody writes
        const char* type;
    };
    const std::vector<Case> cases = {
        {"default place", std::nullopt, ".terraform", kHttp, "http"},
        {"relative TF_DATA_DIR", "data", "data", kHttp, "http"},
        {"empty TF_DATA_DIR is unset", "", ".terraform", kHttp, "http"},
        {"record elsewhere", "data", ".terraform", kHttp, ""},
        {"no backend", std::nullopt, ".terraform", R"({"version":3})", ""},
        {"not JSON", std::nullopt, ".terraform", "{", ""},
        {"a FIFO is no record and never waited on", std::nullopt, ".terraform", nullptr, ""},
    };
    for (const Case& c : cases) {
        const test_support::TempDir folder;
        const test_support::ScopedEnv env("TF_DATA_DIR", c.data_dir);
        ASSERT_EQ(mkdir((folder / c.record).c_str(), 0700), 0) << c.name;
        const std::string record = folder / (std::string(c.record) + "/terraform.tfstate");
        if (c.text != nullptr) {
            test_support::write_file(record, c.text);
        } else {
            ASSERT_EQ(mkfifo(record.c_str(), 0600), 0) << c.name;
        }
        EXPECT_EQ(recorded_backend_type(folder.path()), c.type) << c.name;
    }
}

}  // namespace
