#include "plan/resolved_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Two spellings of one state file must compare equal: the same answer as the standard
// library's weakly_canonical, through links (relative, absolute, chained, to files), `..`
// after a link, missing tails, and a loop, with and without the memory of one read.
TEST(ResolvedPath, AsWeaklyCanonical) {
    const TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    fs::create_directories(root / "real/sub");
    test_support::write_file((root / "real/sub/state.tfstate").string(), "{}");
    fs::create_directory_symlink("real/sub", root / "rel");
    fs::create_directory_symlink(root / "real", root / "abs");
    fs::create_directory_symlink("rel", root / "chain");
    fs::create_symlink("real/sub/state.tfstate", root / "file-link");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    const std::vector<std::string> paths = {"real/sub/state.tfstate",
                                            "rel/state.tfstate",
                                            "abs/sub/../sub/state.tfstate",
                                            "rel/../sub/state.tfstate",
                                            "chain/./state.tfstate",
                                            "file-link",
                                            "rel/missing/../x/y.tfstate",
                                            "missing/../../real",
                                            "abs/sub/missing/..",
                                            "loop-a/x",
                                            "real//sub/",
                                            "."};
    for (const bool with_memory : {false, true}) {
        const std::optional<ResolvedPathMemory> memory =
            with_memory ? std::make_optional<ResolvedPathMemory>() : std::nullopt;
        for (int round = 0; round < 2; ++round) {  // the second round answered from memory
            for (const std::string& path : paths) {
                const fs::path full = root / path;
                std::error_code error;
                fs::path expected = fs::weakly_canonical(full, error);
                if (error) expected = full.lexically_normal();
                EXPECT_EQ(resolved_path(full.string()), expected.string())
                    << path << (with_memory ? " with memory" : "");
            }
        }
    }
}

}  // namespace
