#include "workspace/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/temp_dir.hpp"
#include "workspace/repository_name.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> names_of(const std::vector<TerraformFolder>& folders) {
    std::vector<std::string> names;
    for (const auto& folder : folders) names.push_back(folder.name);
    return names;
}

// What the directory lists, in its own order (the order discovery must keep).
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

void make_dirs(const std::string& path) {
    platform::create_directories(path);
}

TEST(Discovery, WalksTopDownInListingOrderWithRelativeNames) {
    TempDir tmp;
    const std::string repo = tmp / "repo";
    make_dirs(repo + "/modules/net");
    make_dirs(repo + "/envs/dev");
    make_dirs(repo + "/envs/prod");
    write_file(repo + "/main.tf", "");  // the clone's own top never counts
    write_file(repo + "/modules/net/main.tf", "");
    write_file(repo + "/envs/README.md", "");
    write_file(repo + "/envs/dev/main.tf", "");
    write_file(repo + "/envs/dev/dev.tfvars", "");
    write_file(repo + "/envs/prod/only.tfvars", "");

    const auto folders = find_terraform_folders(tmp / "repo");

    // Expected order comes from readdir itself, not from sorting.
    std::vector<std::string> expected;
    for (const auto& top : listing(repo)) {
        if (top == "modules") expected.push_back("modules/net");
        if (top == "envs") {
            for (const auto& env : listing(repo + "/envs")) {
                if (env != "README.md") expected.push_back("envs/" + env);
            }
        }
    }
    EXPECT_EQ(names_of(folders), expected);
    for (const auto& folder : folders) {
        EXPECT_EQ(folder.path, repo + "/" + folder.name);
        if (folder.name == "envs/dev") {
            std::vector<std::string> files;
            for (const auto& f : listing(repo + "/envs/dev")) files.push_back(f);
            EXPECT_EQ(folder.terraform_files, files);
        }
    }
    // Unchanged tree, identical answer.
    const auto again = find_terraform_folders(tmp / "repo");
    EXPECT_EQ(names_of(again), names_of(folders));
}

TEST(Discovery, OnlyTfAndTfvarsNamesQualify) {
    TempDir tmp;
    const std::string dir = tmp / "repo/x";
    make_dirs(dir + "/sub.tf");  // a directory named like a file is walked, not counted
    for (const char* name :
         {"main.tf.json", "MAIN.TF", "terraform.tfstate", "main.tf.bak", "a.TFVARS"}) {
        write_file(dir + "/" + name, "");
    }
    auto folders = find_terraform_folders(tmp / "repo");
    EXPECT_TRUE(folders.empty());

    write_file(dir + "/.tf", "");
    write_file(dir + "/sub.tf/inner.tf", "");
    write_file(dir + "/.tfrunner-after", "");
    make_dirs(dir + "/dir.tf.json");
    folders = find_terraform_folders(tmp / "repo");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "x");
    EXPECT_EQ(folders[0].terraform_files, std::vector<std::string>{".tf"});
    // From the same listing, what the configuration readers look for besides.
    ASSERT_TRUE(folders[0].reader_files);
    std::vector<std::string> readers = *folders[0].reader_files;
    std::sort(readers.begin(), readers.end());
    EXPECT_EQ(readers, (std::vector<std::string>{".tfrunner-after", "main.tf.json"}));
    EXPECT_EQ(folders[1].name, "x/sub.tf");
}

TEST(Discovery, HiddenFoldersAreWalked) {
    TempDir tmp;
    make_dirs(tmp / "repo/envs/prod/.terraform/modules/vpc");
    make_dirs(tmp / "repo/.git/hooks");
    write_file(tmp / "repo/envs/prod/main.tf", "");
    write_file(tmp / "repo/envs/prod/.terraform/modules/vpc/main.tf", "");
    write_file(tmp / "repo/.git/hooks/x.tfvars", "");
    auto names = names_of(find_terraform_folders(tmp / "repo"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".git/hooks", "envs/prod",
                                               "envs/prod/.terraform/modules/vpc"}));
}

TEST(Discovery, EmptyRepositoryNameWalksTheWorkingDirWithoutDoubleSlash) {
    TempDir tmp;
    make_dirs(tmp / "a");
    write_file(tmp / "a/main.tf", "");
    const std::string repo_dir = clone_dir(tmp.path() + "/", repository_name("https://h/org/"));
    ASSERT_EQ(repo_dir, tmp.path() + "/");
    const auto folders = find_terraform_folders(repo_dir);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].path, tmp.path() + "/a");
}

TEST(Discovery, LinksAreNeverFollowedAndOddEntriesCountByName) {
    TempDir tmp;
    const std::string repo = tmp / "repo";
    make_dirs(repo + "/loop");
    make_dirs(repo + "/special");
    ASSERT_EQ(symlink("..", (repo + "/loop/up").c_str()), 0);  // a link loop
    ASSERT_EQ(symlink(repo.c_str(), (repo + "/loop/self.tf").c_str()), 0);
    ASSERT_EQ(mkfifo((repo + "/special/pipe.tf").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = repo + "/special/sock.tfvars";
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);

    auto folders = find_terraform_folders(tmp / "repo");
    std::sort(folders.begin(), folders.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "loop");
    EXPECT_EQ(folders[0].terraform_files, std::vector<std::string>{"self.tf"});
    EXPECT_EQ(folders[1].name, "special");
    EXPECT_EQ(folders[1].terraform_files.size(), 2u);
}

TEST(Discovery, DeepAndLongNamesAreWalked) {
    TempDir tmp;
    std::string relative;
    const std::string long_name(255, 'n');
    // 40 levels of 255-byte names: far beyond PATH_MAX, so the walk must not build paths to open.
    for (int i = 0; i < 40; ++i) relative += (relative.empty() ? "" : "/") + long_name;
    std::string at = tmp / "repo";
    ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
    int fd = open(at.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(mkdirat(fd, long_name.c_str(), 0755), 0);
        const int next = openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    const int file = openat(fd, "deep.tf", O_WRONLY | O_CREAT, 0644);
    close(file);
    close(fd);
    const auto folders = find_terraform_folders(tmp / "repo");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, relative);
}

TEST(Discovery, MissingCloneGivesAnEmptyListAndOneError) {
    TempDir tmp;
    testing::internal::CaptureStderr();
    const auto folders = find_terraform_folders(tmp / "repo");
    const auto lines = test_support::log_lines(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(folders.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR - Error finding Terraform folders: cannot list '" + (tmp / "repo") +
                            "': No such file or directory");
}

// Root reads every directory; the check runs in a child that gave up root.
TEST(Discovery, UnreadableFolderIsSkippedWithAWarning) {
    TempDir tmp;
    chmod(tmp.path().c_str(), 0755);
    make_dirs(tmp / "repo/closed");
    make_dirs(tmp / "repo/open");
    write_file(tmp / "repo/closed/main.tf", "");
    write_file(tmp / "repo/open/main.tf", "");
    chmod((tmp / "repo").c_str(), 0755);
    chmod((tmp / "repo/open").c_str(), 0755);
    chmod((tmp / "repo/closed").c_str(), 0);
    testing::internal::CaptureStderr();
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const auto folders = find_terraform_folders(tmp / "repo");
        _exit(names_of(folders) == std::vector<std::string>{"open"} ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    chmod((tmp / "repo/closed").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(
        log.find("WARNING - Skipping folder " + tmp.path() + "/repo/closed: Permission denied"),
        std::string::npos)
        << log;
}

}  // namespace

namespace {

// The clone's top folders are walked side by side: the list and the warnings still come in
// the walk's order, whatever order the walks end in.
TEST(Discovery, ManyTopFoldersKeepTheWalkOrderAndItsWarnings) {
    TempDir tmp;
    chmod(tmp.path().c_str(), 0755);
    const std::string repo = tmp / "repo";
    std::vector<std::string> closed;
    for (int i = 0; i < 24; ++i) {
        const std::string top = repo + "/t" + std::to_string(i);
        make_dirs(top + "/a/b");
        write_file(top + "/a/main.tf", "");
        write_file(top + "/a/b/main.tf", "");
        chmod(top.c_str(), 0755);
        chmod((top + "/a").c_str(), 0755);
        chmod((top + "/a/b").c_str(), 0755);
        if (i % 5 == 2) closed.push_back("t" + std::to_string(i));
    }
    chmod(repo.c_str(), 0755);
    std::vector<std::string> expected;
    std::vector<std::string> expected_warnings;
    for (const std::string& top : listing(repo)) {
        if (std::find(closed.begin(), closed.end(), top) != closed.end()) {
            expected_warnings.push_back("Skipping folder " + repo + "/" + top);
        } else {
            expected.push_back(top + "/a");
            expected.push_back(top + "/a/b");
        }
    }
    for (const std::string& top : closed) chmod((repo + "/" + top).c_str(), 0);
    testing::internal::CaptureStderr();
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(names_of(find_terraform_folders(repo)) == expected ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const std::string& top : closed) chmod((repo + "/" + top).c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::size_t at = 0;
    for (const std::string& warning : expected_warnings) {
        at = log.find(warning, at);
        ASSERT_NE(at, std::string::npos) << warning << " in order in\n" << log;
    }
}

}  // namespace
