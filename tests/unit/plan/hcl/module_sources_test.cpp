// The local module calls read from Terraform text, and where they lead.

#include "plan/hcl/module_sources.hpp"

#include <gtest/gtest.h>

namespace {

// A Terraform text and the local sources expected from it, in the order of the module blocks; an
// empty list means that none may be found.
struct SourceCase {
    const char* label;
    const char* text;
    std::vector<std::string> sources;
};

class ModuleScan : public testing::TestWithParam<SourceCase> {};

TEST_P(ModuleScan, FindsLocalSources) {
    // Comparing whole vectors checks order and count too, so a source found twice or one too many
    // fails the case.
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
    [](const testing::TestParamInfo<SourceCase>& param_info) {
        // The label names the case in the test output, so no two rows may share one.
        return std::string(param_info.param.label);
    });

// Paths are worked out from the text alone, relative to the top of the clone, and none of these
// folders has to exist.
TEST(ModuleDir, ResolvesRelativeToTheFolderAndStaysInsideTheClone) {
    // The two .. steps remove prod and then envs, which leaves modules/vpc.
    EXPECT_EQ(resolve_module_dir("envs/prod", "../../modules/vpc"), "modules/vpc");
    // The leading ./, the doubled slash and the trailing slash all vanish, so one folder has one
    // spelling and results can be compared as strings.
    EXPECT_EQ(resolve_module_dir("envs/prod", "./net//sub/"), "envs/prod/net/sub");
    // An empty string is a valid result and means the top of the clone; callers must not take it
    // for a failure.
    EXPECT_EQ(resolve_module_dir("network", "../"), "");
    // The first .. reaches the top and the second would leave the clone, which is reported as
    // nullopt, distinct from the empty string above.
    EXPECT_EQ(resolve_module_dir("network", "../../outside"), std::nullopt);
    // An empty folder is the top itself. The .. here only cancels a, so the path never leaves the
    // clone and b remains.
    EXPECT_EQ(resolve_module_dir("", "./a/../b"), "b");
}

}  // namespace
