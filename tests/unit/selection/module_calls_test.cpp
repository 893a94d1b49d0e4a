// The module calls of a clone, followed from folder to module.

#include "selection/module_calls.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// A FIFO named like a Terraform file must not block the scan, and a link back to a module's
// own directory must not make it walk for ever.
TEST(ModuleCallScan, FollowsLocalModulesPastFifosAndLinkLoops) {
    test_support::TempDir tmp;
    for (const char* dir : {"envs/prod", "modules/stack", "modules/vpc"})
        platform::create_directories(tmp / dir);
    test_support::write_file(tmp / "envs/prod/main.tf",
                             "module \"stack\" {\n  source = \"../../modules/stack\"\n}\n");
    test_support::write_file(tmp / "modules/stack/main.tf",
                             "module \"vpc\" { source = \"../vpc\" }\nmodule \"again\" { source = "
                             "\"./loop\" }\n");
    ASSERT_EQ(symlink(".", (tmp / "modules/stack/loop").c_str()), 0);
    ASSERT_EQ(mkfifo((tmp / "modules/vpc/fifo.tf").c_str(), 0644), 0);
    test_support::write_file(tmp / "modules/vpc/main.tf",
                             "module \"out\" { source = \"../../../outside\" }\n");

    const ModuleCalls calls = scan_module_calls(tmp.path(), {"envs/prod"});
    EXPECT_EQ(calls.at("envs/prod"), std::vector<std::string>{"modules/stack"});
    // The link is known by where it leads: the module calls itself, and the walk ends.
    EXPECT_EQ(calls.at("modules/stack"),
              (std::vector<std::string>{"modules/vpc", "modules/stack"}));
    EXPECT_TRUE(calls.at("modules/vpc").empty());
    EXPECT_EQ(calls.count("modules/stack/loop"), 0U);
}

// A file too large to read is named in a WARNING, and the other files still count.
TEST(ModuleCallScan, NamesAFileTooLargeToRead) {
    test_support::TempDir tmp;
    platform::create_directories(tmp / "app");
    test_support::write_file(tmp / "app/big.tf", std::string((std::size_t{16} << 20) + 1, '\n') +
                                                     "module \"a\" {\n  source = \"../a\"\n}\n");
    test_support::write_file(tmp / "app/main.tf", "module \"b\" {\n  source = \"../b\"\n}\n");
    testing::internal::CaptureStderr();
    const ModuleCalls calls = scan_module_calls(tmp.path(), {"app"});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.at("app"), std::vector<std::string>{"b"});
    EXPECT_NE(log.find("WARNING - Module calls in app/big.tf were not read: the file is larger "
                       "than 16 MiB"),
              std::string::npos)
        << log;
}

// Terraform passes over hidden files: a call in one is no call.
TEST(ModuleCallScan, HiddenFilesHoldNoCalls) {
    test_support::TempDir tmp;
    test_support::write_file(tmp / "app/.old.tf", "module \"a\" {\n  source = \"../a\"\n}\n");
    test_support::write_file(tmp / "app/main.tf", "module \"b\" {\n  source = \"../b\"\n}\n");
    EXPECT_EQ(scan_module_calls(tmp.path(), {"app"}, {{".old.tf", "main.tf"}}).at("app"),
              std::vector<std::string>{"b"});
}

}  // namespace
