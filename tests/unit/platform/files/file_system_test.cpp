// Removing the workspace while another process swaps its directories for symbolic links to a
// directory outside it: the outside directory must come through every time.
#include "platform/files/file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Where the swaps happen: beside each directory of the workspace lies a link to the precious
// directory, at the top and two levels down.
const std::vector<std::string> kSwapParents = {"", "/nested/deeper"};
constexpr int kPairsPerParent = 6;

void make_workspace(const std::string& work, const std::string& precious) {
    for (const auto& parent : kSwapParents) {
        platform::create_directories(work + parent);
        for (int i = 0; i < kPairsPerParent; ++i) {
            const std::string dir = work + parent + "/dir" + std::to_string(i);
            platform::create_directories(dir + "/sub/subsub");
            for (const char* file : {"/a.tf", "/b.tfvars", "/sub/c", "/sub/subsub/d"})
                write_file(dir + file, "workspace");
            ASSERT_EQ(
                symlink(precious.c_str(), (work + parent + "/link" + std::to_string(i)).c_str()),
                0);
        }
    }
}

// Exchanges each dirN with its linkN, atomically and over and over, until told to stop.
class Swapper {
  public:
    explicit Swapper(std::string work) : work_(std::move(work)), thread_([this] { run(); }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    long swaps() const { return swaps_; }
    bool unsupported() const { return unsupported_; }

  private:
    void run() {
        while (!stop_) {
            for (const auto& parent : kSwapParents) {
                for (int i = 0; i < kPairsPerParent; ++i) {
                    const std::string a = work_ + parent + "/dir" + std::to_string(i);
                    const std::string b = work_ + parent + "/link" + std::to_string(i);
                    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
                        ++swaps_;
                    } else if (errno == EINVAL || errno == ENOSYS) {
                        unsupported_ = true;  // this file system cannot exchange: no race
                        return;
                    }
                }
            }
        }
    }

    std::string work_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::atomic<bool> unsupported_{false};
    std::thread thread_;
};

TEST(WorkspaceRemoval, LinksSwappedInWhileRemovingNeverLeadOutside) {
    TempDir tmp;
    const std::string precious = tmp / "precious";
    platform::create_directories(precious + "/inner");
    write_file(precious + "/keep.txt", "keep");
    write_file(precious + "/inner/keep.tf", "keep");

    // Rounds until enough of them had swaps while the removal ran (a loaded machine may need
    // more rounds for that), bounded in time all the same.
    constexpr int kRacedRoundsWanted = 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int rounds = 0;
    int rounds_with_swaps_during_removal = 0;
    long swaps_during_removal = 0;
    std::vector<std::string> failures;
    while (rounds_with_swaps_during_removal < kRacedRoundsWanted &&
           std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        const std::string work = tmp / ("work" + std::to_string(rounds));
        make_workspace(work, precious);
        {
            Swapper swapper(work);
            while (swapper.swaps() < 4 && !swapper.unsupported()) std::this_thread::yield();
            if (swapper.unsupported()) GTEST_SKIP() << "RENAME_EXCHANGE is not supported here";
            const long before = swapper.swaps();
            try {
                platform::remove_tree(work);
            } catch (const std::system_error& error) {
                failures.emplace_back(error.what());
            }
            const long swaps = swapper.swaps() - before;
            swaps_during_removal += swaps;
            if (swaps > 0) ++rounds_with_swaps_during_removal;
        }
        ASSERT_EQ(test_support::read_file(precious + "/keep.txt"), "keep") << "round " << rounds;
        ASSERT_EQ(test_support::read_file(precious + "/inner/keep.tf"), "keep")
            << "round " << rounds;
        if (platform::entry_exists(work)) platform::remove_tree(work);  // after a failure
    }
    // The removal itself must not give up because of the swaps.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << rounds
                                  << " removals failed, first: " << failures.front();
    // Proof that the attack really ran during the removals.
    EXPECT_EQ(rounds_with_swaps_during_removal, kRacedRoundsWanted);
    std::printf("%d removals, %d of them raced, %ld swaps while removing\n", rounds,
                rounds_with_swaps_during_removal, swaps_during_removal);
}

}  // namespace
