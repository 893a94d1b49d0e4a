// The dependency reader over tests/corpus/terraform_reads: configurations whose truth was read
// from Terraform itself. Each case is a clone with an `expected` file: the edges ("needs READER
// WRITER", all of them), the state addresses folders write ("writes FOLDER ADDRESS", the
// clone's path left out) and every line the reader logs about the gaps ("log LINE", all of
// them: no other WARNING or INFO may appear).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "../support/files.hpp"
#include "../support/log_text.hpp"
#include "../support/temp_dir.hpp"
#include "plan/folder_dependencies.hpp"
#include "workspace/discovery.hpp"

namespace {

// Runs one parameterized test for each directory of the corpus. The case is copied into a scratch
// clone, the folders found there go through find_folder_dependencies and log_inference_gaps, and
// the results are compared with what read_expected parsed. The clone's own path is cut from
// addresses and log lines first, so that `expected` can hold fixed text. Edges and log lines must
// match in full, while addresses are checked just for the folders the file lists.
const std::filesystem::path kCorpus =
    std::filesystem::path(TFRUNNER_SOURCE_DIR) / "tests/corpus/terraform_reads";

std::vector<std::string> corpus_cases() {
    std::vector<std::string> cases;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus))
        if (entry.is_directory()) cases.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting keeps the order of the tests the same on
    // every machine.
    std::sort(cases.begin(), cases.end());
    return cases;
}

struct Expected {
    std::set<std::string> needs;
    std::map<std::string, std::string> writes;
    std::vector<std::string> log;
};

Expected read_expected(const std::filesystem::path& file) {
    Expected expected;
    for (const std::string& line : test_support::read_lines(file)) {
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        // Without a space `space` is npos, and npos + 1 wraps to 0: substr would then return the
        // whole line, not nothing.
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "needs") {
            expected.needs.insert(rest);
        } else if (word == "writes") {
            const std::size_t split = rest.find(' ');
            expected.writes[rest.substr(0, split)] = rest.substr(split + 1);
        } else if (word == "log") {
            expected.log.push_back(rest);
        } else if (!line.empty() && !line.starts_with("#")) {
            // Does not end the parse, but fails the test, so a misspelt keyword cannot silently
            // drop an expectation.
            ADD_FAILURE() << file << ": unknown line " << line;
        }
    }
    return expected;
}

std::string without_clone(std::string text, const std::string& clone) {
    // With the clone at /tmp/x, "/tmp/x/a/b" becomes "a/b". Each pass shortens the text, so the
    // loop ends; the clone's path without a slash after it stays.
    for (std::size_t at; (at = text.find(clone + "/")) != std::string::npos;)
        text.erase(at, clone.size() + 1);
    return text;
}

class TerraformReads : public testing::TestWithParam<std::string> {};

TEST_P(TerraformReads, TheReaderReadsWhatTerraformRead) {
    const test_support::TempDir scratch;
    const std::string clone = std::filesystem::canonical(scratch.path()).string();
    std::filesystem::copy(kCorpus / GetParam(), clone, std::filesystem::copy_options::recursive);
    const Expected expected = read_expected(kCorpus / GetParam() / "expected");

    const std::vector<TerraformFolder> folders = find_terraform_folders(clone);
    std::vector<std::size_t> everyone(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) everyone[i] = i;
    // Capturing starts before the reader runs, so lines it logs itself count as well as those of
    // log_inference_gaps.
    testing::internal::CaptureStderr();
    const FolderDependencies found = find_folder_dependencies(
        folders, {.files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = clone}});
    log_inference_gaps(found, folders, everyone);
    const std::string log = testing::internal::GetCapturedStderr();

    std::set<std::string> needs;
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (const Prerequisite& prerequisite : found.prerequisites[i])
            needs.insert(folders[i].name + " " + folders[prerequisite.folder].name);
    EXPECT_EQ(needs, expected.needs);
    for (const auto& [name, address] : expected.writes) {
        const auto folder = std::find_if(folders.begin(), folders.end(),
                                         [&](const TerraformFolder& f) { return f.name == name; });
        // Must be fatal: the end iterator would give an index past the end of found.writes.
        ASSERT_NE(folder, folders.end()) << name << " is not listed";
        const std::optional<std::string>& writes =
            found.writes[static_cast<std::size_t>(folder - folders.begin())];
        // A folder without a known address compares as "nothing", which an `expected` file can
        // state.
        EXPECT_EQ(writes ? without_clone(*writes, clone) : "nothing", address) << name;
    }
    std::vector<std::string> logged;
    for (const std::string& line : test_support::log_records(log))
        logged.push_back(without_clone(line, clone));
    // Compared as vectors, so order and repeats matter.
    EXPECT_EQ(logged, expected.log);
}

// The directory's name becomes part of the test's name, so it may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, TerraformReads, testing::ValuesIn(corpus_cases()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
