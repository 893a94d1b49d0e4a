// The pure parts of choosing folders without the menu: --select patterns, which folders a set
// of changed paths touches, the local module scan, and names made visible.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workspace/git_changes.hpp"
#include "selection/changed_folders.hpp"
#include "selection/folder_patterns.hpp"
#include "selection/module_calls.hpp"
#include "selection/module_sources.hpp"
#include "platform/files/file_system.hpp"
#include "platform/terminal/visible_text.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Builds folders under a made-up root. A name's position in the list is the index that the tables
// below expect back.
std::vector<TerraformFolder> folders_named(const std::vector<std::string>& names) {
    std::vector<TerraformFolder> folders;
    for (const auto& name : names) folders.push_back({"/r/" + name, name, {"main.tf"}});
    return folders;
}

// Indexes: 0 network, 1 apps/web, 2 apps/web/eu, 3 apps/api, 4 envs/prod, 5 dns/prod.
const std::vector<std::string> kTree{"network",  "apps/web",  "apps/web/eu",
                                     "apps/api", "envs/prod", "dns/prod"};

// One row for both pattern suites: the patterns as a user would give them, the folder indexes they
// select, and the patterns that selected nothing. The label becomes part of the test name, so it
// must be unique within its suite and made of letters, digits and underscores.
struct PatternCase {
    const char* label;
    std::vector<std::string> patterns;
    std::vector<int> indexes;
    std::vector<std::string> unmatched;
};

class Patterns : public testing::TestWithParam<PatternCase> {};

// Both lists are compared with their order. Folders come in the order of the patterns that chose
// them, and within one pattern in list order.
TEST_P(Patterns, SelectInPatternOrderOnce) {
    const PatternSelection got = select_by_patterns(folders_named(kTree), GetParam().patterns);
    EXPECT_EQ(got.indexes, GetParam().indexes);
    EXPECT_EQ(got.unmatched, GetParam().unmatched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Patterns,
    testing::Values(
        PatternCase{"exact_name", {"apps/web"}, {1}, {}},
        PatternCase{"star_stays_within_one_level", {"apps/*"}, {1, 3}, {}},
        PatternCase{"leading_star", {"*/prod"}, {4, 5}, {}},
        PatternCase{
            "pattern_order_then_list_order", {"network", "*/prod", "apps/web"}, {0, 4, 5, 1}, {}},
        PatternCase{"duplicate_runs_once", {"apps/*", "apps/api", "apps/web"}, {1, 3}, {}},
        PatternCase{"question_mark_and_class", {"apps/we?/[a-f]u"}, {2}, {}},
        PatternCase{
            "unmatched_named_in_order", {"nope", "apps/web", "apps"}, {1}, {"nope", "apps"}},
        PatternCase{"star_does_not_cross_slash", {"*"}, {0}, {}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.label); });

// Names that are patterns themselves, and the hidden directories Terraform and Git keep.
const std::vector<std::string> kOddTree{"env1",       "env[1]",  "apps/a/.terraform/modules/m",
                                        "apps/a/b/c", ".hidden", "x*"};

// Runs the same check against the odd names, where a folder's name can itself be read as a
// pattern.
class OddPatterns : public testing::TestWithParam<PatternCase> {};

// A pattern equal to a folder's name selects that folder and is not tried as a wildcard as well.
// Wildcards pass over path parts that begin with a dot unless the pattern writes the dot out.
TEST_P(OddPatterns, ExactNamesAloneWildcardsSkipHiddenParts) {
    const PatternSelection got = select_by_patterns(folders_named(kOddTree), GetParam().patterns);
    EXPECT_EQ(got.indexes, GetParam().indexes);
    EXPECT_EQ(got.unmatched, GetParam().unmatched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddPatterns,
    testing::Values(PatternCase{"exact_name_with_a_class_in_it", {"env[1]"}, {1}, {}},
                    PatternCase{"the_class_as_a_pattern_still_matches", {"env[12]"}, {0}, {}},
                    PatternCase{"escaped_class_is_the_name", {"env\\[1\\]"}, {1}, {}},
                    PatternCase{"exact_name_with_a_star", {"x*"}, {5}, {}},
                    PatternCase{"stars_skip_dot_parts", {"apps/*/*/*/*"}, {}, {"apps/*/*/*/*"}},
                    PatternCase{"stars_still_reach_plain_parts", {"apps/*/*/*"}, {3}, {}},
                    PatternCase{"a_dot_written_out_matches", {"apps/a/.terraform/*/*"}, {2}, {}},
                    PatternCase{"exact_hidden_name", {"apps/a/.terraform/modules/m"}, {2}, {}},
                    PatternCase{"star_skips_a_hidden_top", {"*"}, {0, 1, 5}, {}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.label); });

// Paths, module directories and folder names are all relative to the top of the clone.
struct ChangeCase {
    const char* label;
    std::vector<std::string> changed_paths;
    // For a directory, the directories of the modules it calls. A directory can be listed here
    // without being a folder in the list of names.
    ModuleCalls calls;
    // The module is empty when a file of the folder itself changed; otherwise it names the changed
    // module that the folder reaches.
    std::vector<std::pair<std::size_t, std::string>> expected;  // index, module
    // Directories whose Terraform files were deleted and which are no folder any longer.
    std::vector<std::string> gone = {};
};

class Changes : public testing::TestWithParam<ChangeCase> {};

// A changed path belongs to the deepest folder above it. The folders that reach it through module
// calls, directly or over several steps, are added to that.
TEST_P(Changes, MapToTheDeepestFolderAndThroughModules) {
    // 0 network, 1 apps/web, 2 apps/web/eu, 3 apps/api, 4 modules/vpc, 5 envs/prod
    const std::vector<std::string> names{"network",  "apps/web",    "apps/web/eu",
                                         "apps/api", "modules/vpc", "envs/prod"};
    // Reduced to pairs so that a row can be compared whole, including the order by folder index.
    std::vector<std::pair<std::size_t, std::string>> got;
    for (const auto& folder :
         changed_folders(names, GetParam().changed_paths, GetParam().calls, GetParam().gone))
        got.emplace_back(folder.index, folder.module);
    EXPECT_EQ(got, GetParam().expected);
}

// envs/prod does not call modules/vpc itself but gets there through modules/stack, which is not a
// folder in the tested list.
const ModuleCalls kCalls{{"apps/web", {"modules/vpc"}},
                         {"apps/api", {"modules/vpc"}},
                         {"envs/prod", {"modules/stack"}},
                         {"modules/stack", {"modules/stack/inner", "modules/vpc"}}};

// In the cycle row network calls b, and a and b call each other: a change in a reaches network
// through b, and the walk still ends. In the nearest-module row envs/prod reaches modules/vpc in
// one step and modules/stack/inner in two, so vpc is named. A module at the top of the clone has
// the empty path and is shown as ".". Without its gone list, the removed apps/web/us/main.tf would
// count for apps/web, the deepest folder left above it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Changes,
    testing::Values(
        ChangeCase{"own_file", {"network/main.tf"}, {}, {{0, ""}}},
        ChangeCase{"deepest_folder_wins", {"apps/web/eu/main.tf"}, {}, {{2, ""}}},
        ChangeCase{"sub_directory_of_a_folder", {"apps/api/templates/user_data.sh"}, {}, {{3, ""}}},
        ChangeCase{"top_level_and_unknown_paths_touch_nothing", {"README.md", "docs/a.md"}, {}, {}},
        ChangeCase{"module_used_by_two_folders_and_a_module_of_a_module",
                   {"modules/vpc/variables.tf"},
                   kCalls,
                   {{1, "modules/vpc"}, {3, "modules/vpc"}, {4, ""}, {5, "modules/vpc"}}},
        ChangeCase{"module_that_is_no_folder",
                   {"modules/stack/inner/x.tf"},
                   kCalls,
                   {{5, "modules/stack/inner"}}},
        ChangeCase{"own_change_is_named_before_a_module_change",
                   {"apps/web/main.tf", "modules/vpc/main.tf"},
                   {{"apps/web", {"modules/vpc"}}},
                   {{1, ""}, {4, ""}}},
        ChangeCase{"module_cycle_ends",
                   {"modules/a/x.tf"},
                   {{"network", {"modules/b"}},
                    {"modules/b", {"modules/a"}},
                    {"modules/a", {"modules/b"}}},
                   {{0, "modules/a"}}},
        ChangeCase{"clone_top_as_a_module", {"versions.tf"}, {{"network", {""}}}, {{0, "."}}},
        ChangeCase{"files_of_a_removed_folder_touch_no_parent",
                   {"apps/web/us/main.tf"},
                   {},
                   {},
                   {"apps/web/us"}},
        ChangeCase{"the_nearest_changed_module_is_named",
                   {"modules/stack/inner/x.tf", "modules/vpc/x.tf"},
                   {{"envs/prod", {"modules/stack", "modules/vpc"}},
                    {"modules/stack", {"modules/stack/inner"}}},
                   {{4, ""}, {5, "modules/vpc"}}},
        ChangeCase{"a_long_chain_of_modules",
                   {"modules/m9/x.tf"},
                   {{"network", {"modules/m0"}},
                    {"modules/m0", {"modules/m1"}},
                    {"modules/m1", {"modules/m2"}},
                    {"modules/m2", {"modules/m3"}},
                    {"modules/m3", {"modules/m4"}},
                    {"modules/m4", {"modules/m5"}},
                    {"modules/m5", {"modules/m6"}},
                    {"modules/m6", {"modules/m7"}},
                    {"modules/m7", {"modules/m8"}},
                    {"modules/m8", {"modules/m9"}}},
                   {{0, "modules/m9"}}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

// A changed file counts for every folder that holds a link to it, or to a directory above
// it; links to folders and modules add nothing, since module calls are followed to where
// their links lead.
TEST(ChangesThroughLinks, ALinkedFileOrDirectoryCountsForTheFolderHoldingTheLink) {
    // The expected indexes below refer to this list: 0 apps/api, 1 apps/web, 2 modules/vpc, 3
    // network.
    const std::vector<std::string> names{"apps/api", "apps/web", "modules/vpc", "network"};
    // Each pair is the link's own path and the path it leads to, both from the top of the clone.
    // The last one points at the directory that holds it, so following links must not go round for
    // ever.
    const std::vector<CloneLink> links{{"apps/api/common.tf", "shared/common.tf"},
                                       {"apps/web/templates", "shared/templates"},
                                       {"network/vpc", "modules/vpc"},
                                       {"shared/loop", "shared"}};
    // Passes no module calls and no removed folders, so whatever is found comes from the paths and
    // the links alone.
    const auto changed = [&](const std::vector<std::string>& paths) {
        std::vector<std::size_t> got;
        for (const auto& folder : changed_folders(names, paths, {}, {}, links))
            got.push_back(folder.index);
        return got;
    };
    EXPECT_EQ(changed({"shared/common.tf"}), std::vector<std::size_t>{0});
    // The link leads to shared/templates, two levels above the changed file; a change at any depth
    // below the target counts for apps/web.
    EXPECT_EQ(changed({"shared/templates/a/user_data.sh"}), std::vector<std::size_t>{1});
    // network holds a link to modules/vpc as well, but the target is a folder of its own, so only
    // index 2 is reported.
    EXPECT_EQ(changed({"modules/vpc/main.tf"}), std::vector<std::size_t>{2});
    // shared/loop leads to the directory of this file, but the link lies in shared, which is no
    // folder, so nothing is touched.
    EXPECT_EQ(changed({"shared/other.tf"}), std::vector<std::size_t>{});
}

TEST(RemovedFolders, OnlyDirectoriesOfDeletedTerraformFilesThatAreNoFolderNow) {
    const std::vector<std::string> names{"apps/web", "network"};
    EXPECT_EQ(removed_folders(names, {"apps/old/main.tf", "apps/old/prod.tfvars", "apps/web/old.tf",
                                      "docs/x.md", "top.tf", "gone/sub/a.tf"}),
              (std::vector<std::string>{"apps/old", "gone/sub"}));
}

// The text of one Terraform file and the local sources expected from it, in the order they appear.
struct SourceCase {
    const char* label;
    const char* text;
    std::vector<std::string> sources;
};

class ModuleScan : public testing::TestWithParam<SourceCase> {};

// The sources come back as written, such as "../modules/vpc"; turning them into directories of the
// clone is left to resolve_module_dir.
TEST_P(ModuleScan, FindsLocalSources) {
    EXPECT_EQ(local_module_sources(GetParam().text), GetParam().sources);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleScan,
    testing::Values(
        SourceCase{"block",
                   "module \"vpc\" {\n  source = \"../modules/vpc\"\n  cidr = \"10.0.0.0/16\"\n}\n",
                   {"../modules/vpc"}},
        SourceCase{"one_line_block_and_dot_slash",
                   "module \"a\" { source = \"./a\" }\nmodule \"b\" {source=\"./b\"}\n",
                   {"./a", "./b"}},
        SourceCase{
            "remote_and_registry_sources_are_not_local",
            "module \"r\" {\n source = \"git::https://x/y.git\"\n}\nmodule \"s\" {\n source = "
            "\"hashicorp/consul/aws\"\n}\n",
            {}},
        SourceCase{"source_of_a_nested_block_is_not_the_modules",
                   "module \"m\" {\n  settings = {\n    source = \"./not-this\"\n  }\n  source = "
                   "\"./this\"\n}\n",
                   {"./this"}},
        SourceCase{"source_outside_a_module_block",
                   "resource \"x\" \"y\" {\n  source = \"./file\"\n}\n",
                   {}},
        SourceCase{"braces_inside_strings_do_not_count",
                   "module \"m\" {\n  name = \"}{}\"\n  source = \"./m\"\n}\nlocals {\n  source = "
                   "\"./no\"\n}\n",
                   {"./m"}},
        SourceCase{"crlf_lines", "module \"m\" {\r\n  source = \"./m\"\r\n}\r\n", {"./m"}},
        // What a line-by-line scan got wrong, each a configuration Terraform accepts.
        SourceCase{"escaped_template_in_a_heredoc_hides_nothing",
                   "resource \"terraform_data\" \"x\" {\n  provisioner \"local-exec\" {\n"
                   "    command = <<-EOT\n      n=$${#ARR[@]}\n      echo \"{\"\n    EOT\n  }\n}\n"
                   "module \"after\" {\n  source = \"./after\"\n}\n",
                   {"./after"}},
        SourceCase{"brace_in_a_block_comment",
                   "/* { */\nmodule \"a\" {\n  source = \"./a\"\n}\n/* multi\n line { */ module "
                   "\"b\" { source = \"./b\" }\n",
                   {"./a", "./b"}},
        SourceCase{"byte_order_mark_before_the_first_module",
                   "\xEF\xBB\xBFmodule \"a\" {\n  source = \"./a\"\n}\n",
                   {"./a"}},
        SourceCase{"braces_and_calls_in_line_comments_do_not_count",
                   "# module \"x\" { source = \"./x\" }\n// {\nmodule \"a\" { # }\n  source = "
                   "\"./a\" // }\n}\n",
                   {"./a"}},
        SourceCase{"a_call_inside_a_heredoc_is_text",
                   "locals {\n  doc = <<EOF\nmodule \"fake\" {\n  source = \"./fake\"\n}\nEOF\n}\n"
                   "module \"real\" {\n  source = \"./real\"\n}\n",
                   {"./real"}},
        SourceCase{
            "templates_with_braces_and_quotes_inside",
            "module \"a\" {\n  name = \"${replace(\"}\", \"{\", \"\")}-%{ if x }}%{ endif }\"\n"
            "  source = \"./a\"\n}\n",
            {"./a"}},
        SourceCase{"a_template_source_is_no_literal",
                   "module \"a\" {\n  source = \"./${var.x}\"\n}\nmodule \"b\" {\n  source = "
                   "\"./b\" + \"c\"\n}\n",
                   {}},
        SourceCase{"escapes_decoded_and_an_unquoted_label",
                   "module vpc {\n  source = \"./a\\u0062\\\\c\"\n}\n",
                   {"./ab\\c"}},
        SourceCase{"nested_blocks_and_objects_before_the_source",
                   "module \"a\" {\n  providers = {\n    aws = aws.x\n  }\n  lifecycle {\n  }\n"
                   "  source = \"../a\"\n}\n",
                   {"../a"}},
        SourceCase{"modules_nested_in_other_blocks_are_no_calls",
                   "terraform {\n  module \"x\" {\n    source = \"./x\"\n  }\n}\n",
                   {}},
        SourceCase{"unterminated_string_stops_at_its_line",
                   "locals {\n  x = \"open {\n}\nmodule \"a\" {\n  source = \"./a\"\n}\n",
                   {"./a"}}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

TEST(ModuleDir, ResolvesRelativeToTheFolderAndStaysInsideTheClone) {
    // The two ".." take away prod and envs, which leaves modules/vpc.
    EXPECT_EQ(resolve_module_dir("envs/prod", "../../modules/vpc"), "modules/vpc");
    // The "." part, the doubled slash and the one at the end all disappear from the result.
    EXPECT_EQ(resolve_module_dir("envs/prod", "./net//sub/"), "envs/prod/net/sub");
    // The empty string is a valid answer, the top of the clone. It must be kept apart from
    // nullopt, which stands for a path that climbs out of the clone, as in the next check.
    EXPECT_EQ(resolve_module_dir("network", "../"), "");
    EXPECT_EQ(resolve_module_dir("network", "../../outside"), std::nullopt);
    // Started from the top of the clone, "a" is added and then taken away by "..", so b remains.
    EXPECT_EQ(resolve_module_dir("", "./a/../b"), "b");
}

// A FIFO named like a Terraform file must not block the scan, and a link back to a module's
// own directory must not make it walk for ever.
TEST(ModuleCallScan, FollowsLocalModulesPastFifosAndLinkLoops) {
    test_support::TempDir tmp;
    for (const char* dir : {"envs/prod", "modules/stack", "modules/vpc"})
        platform::create_directories(tmp / dir);
    test_support::write_file(tmp / "envs/prod/main.tf",
                             "module \"stack\" {\n  source = \"../../modules/stack\"\n}\n");
    // Calls one module beside it and one through the link made below, which leads back to this
    // same directory.
    test_support::write_file(tmp / "modules/stack/main.tf",
                             "module \"vpc\" { source = \"../vpc\" }\nmodule \"again\" { source = "
                             "\"./loop\" }\n");
    // The target "." is resolved from the directory that holds the link, so modules/stack/loop is
    // modules/stack itself.
    ASSERT_EQ(symlink(".", (tmp / "modules/stack/loop").c_str()), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does. The .tf ending makes it look like a file to be scanned.
    ASSERT_EQ(mkfifo((tmp / "modules/vpc/fifo.tf").c_str(), 0644), 0);
    // From modules/vpc two ".." reach the top of the clone and the third leaves it, so this call
    // must be dropped.
    test_support::write_file(tmp / "modules/vpc/main.tf",
                             "module \"out\" { source = \"../../../outside\" }\n");

    // envs/prod is the sole starting point; the other two directories are found by following the
    // calls.
    const ModuleCalls calls = scan_module_calls(tmp.path(), {"envs/prod"});
    EXPECT_EQ(calls.at("envs/prod"), std::vector<std::string>{"modules/stack"});
    // The link is known by where it leads: the module calls itself, and the walk ends.
    EXPECT_EQ(calls.at("modules/stack"),
              (std::vector<std::string>{"modules/vpc", "modules/stack"}));
    // at() throws for a missing key, so this also shows that modules/vpc was visited and has an
    // entry, though an empty one.
    EXPECT_TRUE(calls.at("modules/vpc").empty());
    // No entry under the link's own path, or the same module would be scanned again under a second
    // name.
    EXPECT_EQ(calls.count("modules/stack/loop"), 0U);
}

// A file too large to read is named in a WARNING, and the other files still count.
TEST(ModuleCallScan, NamesAFileTooLargeToRead) {
    test_support::TempDir tmp;
    platform::create_directories(tmp / "app");
    // 16 MiB is 16 << 20 = 16,777,216 bytes, and the blank lines alone are one byte more. The
    // module call after them is valid, so if the file were read, "a" would show up in the result.
    test_support::write_file(tmp / "app/big.tf", std::string((std::size_t{16} << 20) + 1, '\n') +
                                                     "module \"a\" {\n  source = \"../a\"\n}\n");
    // Its source "../b" leads from app to the directory b at the top of the clone, which does not
    // have to exist for the call to be listed.
    test_support::write_file(tmp / "app/main.tf", "module \"b\" {\n  source = \"../b\"\n}\n");
    // The warning goes to stderr, so the capture covers just the scan and is ended before the
    // checks.
    testing::internal::CaptureStderr();
    const ModuleCalls calls = scan_module_calls(tmp.path(), {"app"});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.at("app"), std::vector<std::string>{"b"});
    // The file is named by its path within the clone, without the temporary directory.
    EXPECT_NE(log.find("WARNING - Module calls in app/big.tf were not read: the file is larger "
                       "than 16 MiB"),
              std::string::npos)
        << log;
}

TEST(VisibleText, ControlCharactersAndBadBytesAreEscaped) {
    EXPECT_EQ(platform::visible_text("apps/web"), "apps/web");
    // Whole UTF-8 characters, here two and three bytes long, pass through unchanged.
    EXPECT_EQ(platform::visible_text("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
    // Newline, tab and carriage return have short escapes; the control characters below come out
    // as \x with two hex digits.
    EXPECT_EQ(platform::visible_text("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    // Printed raw, this sequence would set the title of many terminals. Escaping ESC and BEL turns
    // it into plain text.
    EXPECT_EQ(platform::visible_text("\x1b]0;x\x07"), "\\x1b]0;x\\x07");
    // The length is given because a string built from the literal alone would end at the NUL.
    EXPECT_EQ(platform::visible_text(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(platform::visible_text("\x7f"), "\\x7f");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9b2"
    // would be read as one number. The two bytes are valid UTF-8 but encode a control character,
    // so both are escaped.
    EXPECT_EQ(platform::visible_text("\xc2\x9b"
                                     "2J"),
              "\\xc2\\x9b2J");  // C1 CSI in UTF-8
    // Bytes that form no UTF-8 character are escaped one by one: a stray 0x9b, 0xff, and 0xc3 with
    // its second byte missing at the end of the text.
    EXPECT_EQ(platform::visible_text("\x9b"
                                     "2J \xff \xc3"),
              "\\x9b2J \\xff \\xc3");  // not UTF-8
    // Doubling the backslash keeps the output unambiguous: a name holding a backslash and an n
    // gives \\n, while a real newline gives \n.
    EXPECT_EQ(platform::visible_text("back\\slash"), "back\\\\slash");
}

}  // namespace
