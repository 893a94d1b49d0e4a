// The item tree every configuration reader takes: blocks, attributes and their expressions.

#include "plan/hcl/item_tree.hpp"

#include <gtest/gtest.h>

#include "plan/hcl/tf_json.hpp"

namespace {

using hcl::Expression;
using hcl::ExpressionKind;

// A line break in a string shows as "\n", so that a case fits on one line.
std::string shown(const std::string& text) {
    std::string out;
    // Both branches build a std::string because the two sides of the conditional need a common
    // type.
    for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Declared ahead because described and described_list call each other for nested values.
std::string described(const Expression& expression);

// Joins the values with ", ". The separator depends on whether any text has been written yet, not
// on the position of the value.
std::string described_list(const std::vector<Expression>& values) {
    std::string out;
    for (const Expression& value : values) out += (out.empty() ? "" : ", ") + described(value);
    return out;
}

// Turns an expression into a compact text that the tests compare, so a change of notation here
// changes the expected trees below. Strings are not escaped again apart from line breaks: a value
// q"b prints with its bare quote. The heredoc mark is shown for strings and templates only.
std::string described(const Expression& expression) {
    const std::string heredoc = expression.heredoc ? "heredoc " : "";
    switch (expression.kind) {
        case ExpressionKind::kEmpty:
            return "empty";
        case ExpressionKind::kString:
            return heredoc + "\"" + shown(expression.text) + "\"";
        case ExpressionKind::kTemplate:
            return heredoc + "template(" + described_list(expression.values) + ")";
        // The text between the braces is shown with its spaces, so %{ if y } prints as directive(
        // if y ).
        case ExpressionKind::kDirective:
            return "directive(" + expression.text + ")";
        case ExpressionKind::kNumber:
            return expression.text;
        case ExpressionKind::kReference: {
            std::string out;
            for (const std::string& name : expression.names) out += (out.empty() ? "" : ".") + name;
            return out;
        }
        case ExpressionKind::kObject: {
            std::string out;
            // Walks keys and values in step, so there must be a value for each key. Keys print
            // without quotes: "odd key" = 1 shows as odd key: 1.
            for (std::size_t i = 0; i < expression.keys.size(); ++i)
                out += (i == 0 ? "" : ", ") + expression.keys[i] + ": " +
                       described(expression.values[i]);
            return "{" + out + "}";
        }
        case ExpressionKind::kTuple:
            return "[" + described_list(expression.values) + "]";
        case ExpressionKind::kOther:
            // Only what the expression starts with is shown, never its arguments or operands:
            // upper("x") gives other(upper()), local.x + 1 gives other(local), and an expression
            // without a head, such as -1, gives other().
            return "other(" + expression.head + (expression.calls ? "()" : "") + ")";
        case ExpressionKind::kConditional:
            // The values are the condition, the result if true and the result if false, in that
            // order: false ? 1 : 0 prints as if(false, 1, 0).
            return "if(" + described_list(expression.values) + ")";
    }
    // Reached only by a kind the switch doesn't name. Leaving out a default label lets compilers
    // that check enum switches report a new kind.
    return "?";
}

// Blocks as `type "label" { ... }`, attributes as `name = value`, items separated by "; ".
std::string described(const hcl::Body& body) {
    std::string out;
    for (const hcl::Item& item : body.items) {
        out += out.empty() ? "" : "; ";
        // Only attributes have a value to describe; a block goes on to its labels and body.
        if (!item.is_block) {
            out += item.name + " = " + described(item.value);
            continue;
        }
        out += item.name;
        // Labels print in quotes even when the source has none, so module vpc and module "vpc"
        // describe alike.
        for (const std::string& label : item.labels) out += " \"" + label + "\"";
        // Recurses once for each level of nesting, so it suits small trees and not the very deep
        // ones built further down.
        out += " {" + described(item.body) + "}";
    }
    return out;
}

// One input text and the tree expected from it, in the notation of the described functions.
struct TreeCase {
    const char* label;
    std::string text;
    const char* tree;
};

class ItemTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ItemTree, ReadsTheItems) {
    EXPECT_EQ(described(hcl::read_items(GetParam().text)), GetParam().tree);
}

// An escaped $${ joins the literal text around it, which is why -$${b} is the single string
// "-${b}". Conditionals group to the right: x ? y ? 1 : 2 : z ? 3 : 4 becomes if(x, if(y, 1, 2),
// if(z, 3, 4)). Broken input costs as little as possible: an object keeps the members before the
// one it can't read, and an unterminated string ends at its line, so the brace on the next line
// still closes the block. An open template or heredoc instead swallows every item after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemTree,
    testing::Values(
        TreeCase{"string_escapes", R"(a = "q\"b\\s\n\u00e9\t")", "a = \"q\"b\\s\\n\xC3\xA9\t\""},
        TreeCase{"escaped_sequences_are_literal_text", R"(a = "$${x} %%{y}")", "a = \"${x} %{y}\""},
        TreeCase{
            "template_parts",
            R"(a = "acme-${var.env}/${ upper(x) }%{ if y }z%{ endif }${~terraform.workspace~}")",
            "a = template(\"acme-\", var.env, \"/\", other(upper()), directive( if y ), "
            "\"z\", directive( endif ), terraform.workspace)"},
        TreeCase{"template_with_braces_and_quotes_inside",
                 R"(a = "${lookup({k = "}"}, "k")}-$${b}")",
                 "a = template(other(lookup()), \"-${b}\")"},
        TreeCase{"heredoc", "a = <<EOT\nline ${var.x}\n  EOTX\nEOT\nb = 1\n",
                 "a = heredoc template(\"line \", var.x, \"\\n  EOTX\\n\"); b = 1"},
        TreeCase{"indented_heredoc_is_dedented", "a = <<-EOT\n    one\n      two\n    EOT\n",
                 "a = heredoc \"one\\n  two\\n\""},
        TreeCase{"comments_hide_items",
                 "# a = 1\n// b = 2\n/* c = 3\n d { } */ e = 4 # f = 5\ng = \"#h\" // i",
                 "e = 4; g = \"#h\""},
        TreeCase{"byte_order_mark_and_crlf",
                 "\xEF\xBB\xBF"
                 "a = 1\r\nb {\r\n  c = \"d\"\r\n}\r\n",
                 "a = 1; b {c = \"d\"}"},
        TreeCase{"nested_blocks_and_labels",
                 "terraform {\n  backend \"s3\" {\n    bucket = \"b\"\n  }\n}\n"
                 "module vpc { source = \"./vpc\" }\ndata \"x\" \"y\" {}\n",
                 "terraform {backend \"s3\" {bucket = \"b\"}}; module \"vpc\" {source = "
                 "\"./vpc\"}; data \"x\" \"y\" {}"},
        TreeCase{"objects_with_commas_line_breaks_colons_and_quoted_keys",
                 "config = {\n  bucket = \"b\", key = var.k\n  \"odd key\": 1\n  nested = {\n"
                 "    a = 1\n    b = [2]\n  }\n}\n",
                 "config = {bucket: \"b\", key: var.k, odd key: 1, nested: {a: 1, b: [2]}}"},
        TreeCase{"object_read_up_to_a_member_it_cannot_read",
                 "a = { b = 1, (c) = 2, d = 3 }\ne = { for k, v in x : k => v }",
                 "a = {b: 1}; e = {}"},
        TreeCase{"tuples", "a = [1, \"x\",\n  var.y,\n]\nb = []", "a = [1, \"x\", var.y]; b = []"},
        TreeCase{"references_and_what_other_expressions_start_with",
                 "a = data.x.y.id\nb = local.x + 1\nc = upper(\"x\")\nd = true\ne = -1\n"
                 "f = var.list[0]\ng = \"a\" + \"b\"\nh =\n",
                 "a = data.x.y.id; b = other(local); c = other(upper()); d = true; e = other(); "
                 "f = other(var); g = other(); h = empty"},
        TreeCase{"conditionals_nested_and_inside_brackets",
                 "a = false ? 1 : 0\nb = x ? y ? 1 : 2 : z ? 3 : 4\nc = { k = z ? 1 : 2 }\n"
                 "d = local.on ? [] : [for v in w : v]\n",
                 "a = if(false, 1, 0); b = if(x, if(y, 1, 2), if(z, 3, 4)); c = {k: if(z, 1, 2)}; "
                 "d = if(local.on, [], [other(for)])"},
        TreeCase{"braces_in_strings_heredocs_and_comments_do_not_nest",
                 "a {\n  b = \"}{\"\n  c = <<EOF\n}\nEOF\n  /* } */\n}\nd = 1\n",
                 "a {b = \"}{\"; c = heredoc \"}\\n\"}; d = 1"},
        TreeCase{"unterminated_string_ends_at_its_line", "a {\n  b = \"open {\n}\nc = 1\n",
                 "a {b = other()}; c = 1"},
        // A template may span lines: one left open takes the rest of the text, as a heredoc does.
        TreeCase{"unterminated_template_takes_the_rest", "a = \"${x\nb = 1\n", "a = other()"},
        TreeCase{"unterminated_heredoc_takes_the_rest", "a = 1\nb = <<EOF\nc = 2\n EOFX\n",
                 "a = 1; b = other()"},
        TreeCase{"stray_closers_and_junk_are_passed_over",
                 "}\n) = ]\n= = =\na = 1\n}\nb \"l\" x\nc = 2\n", "a = 1; c = 2"},
        TreeCase{"unclosed_block_ends_with_the_text", "a {\n  b {\n    c = 1\n", "a {b {c = 1}}"}),
    [](const testing::TestParamInfo<TreeCase>& row) { return std::string(row.param.label); });

TEST(ItemTree, DeepNestingNeitherCrashesNorHangs) {
    // Deep enough that a reader using a stack frame or more for each level would risk overflowing
    // the stack.
    const std::size_t depth = 200000;
    std::string blocks;
    for (std::size_t i = 0; i < depth; ++i) blocks += "a {\n";
    blocks += "x = 1\n";
    for (std::size_t i = 0; i < depth; ++i) blocks += "}\n";
    blocks += "after = 2\n";
    const hcl::Body body = hcl::read_items(blocks);
    // Two items mean that the reader found the end of the outermost block and went on to the
    // attribute behind it. The tree is not described, since that would recurse through its levels.
    ASSERT_EQ(body.items.size(), 2U);
    EXPECT_EQ(body.items[1].name, "after");

    std::string objects = "v = ";
    // The same depth with object values, all on one line, so the reader must get past every
    // closing brace to see the next attribute.
    for (std::size_t i = 0; i < depth; ++i) objects += "{ a = ";
    objects += "1";
    for (std::size_t i = 0; i < depth; ++i) objects += " }";
    objects += "\nafter = 2\n";
    EXPECT_EQ(hcl::read_items(objects).items.size(), 2U);

    // Templates in strings in templates: past the lexer's bound the rest is one unterminated
    // string.
    std::string templates = "v = \"";
    for (std::size_t i = 0; i < 1000; ++i) templates += "${\"";
    // None of the 1000 templates is closed, so the line with after becomes part of the string and
    // v is the only item.
    EXPECT_EQ(described(hcl::read_items(templates + "\nafter = 2\n")), "v = other()");
}

// The JSON syntax gives the tree the native syntax would, for the blocks the readers take.
TEST(ItemTree, JsonSyntaxReadsAsTheNativeOne) {
    // The list in config, the variable without a default and the resource have no counterpart in
    // the native text below, because the JSON reader is expected to leave them out.
    const std::string json = R"({
  "terraform": {"backend": {"s3": {"bucket": "b", "key": "k", "assume_role": {"role_arn": "r"}}}},
  "data": {"terraform_remote_state": {"net": {"backend": "s3",
    "config": {"bucket": "${var.bucket}", "key": "n", "odd key": "x", "list": ["y"]}}}},
  "variable": {"bucket": {"default": "acme"}, "none": {"type": "string"}},
  "resource": {"terraform_data": {"x": {}}}
})";
    // The comparison depends on order. assume_role stands first here although the JSON lists it
    // last, since that is where the JSON reader puts it.
    const std::string native = R"(terraform {
  backend "s3" {
    assume_role {
      role_arn = "r"
    }
    bucket = "b"
    key = "k"
  }
}
data "terraform_remote_state" "net" {
  backend = "s3"
  config = { bucket = "${var.bucket}", key = "n", "odd key" = "x" }
}
variable "bucket" {
  default = "acme"
}
)";
    // Both trees are compared as described text, so a failure prints the two in readable form.
    EXPECT_EQ(described(hcl::read_tf_json(json)), described(hcl::read_items(native)));
    // Text that isn't JSON gives a body without items, not an exception.
    EXPECT_EQ(described(hcl::read_tf_json("not json")), "");
}

}  // namespace
