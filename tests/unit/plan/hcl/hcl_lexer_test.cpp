// The HCL lexer's tokens: what a caller reading blocks and attributes relies on.

#include "plan/hcl/hcl_lexer.hpp"

#include <gtest/gtest.h>

namespace {

using hcl::TokenKind;

// Reduces the tokens to their kinds, so that a whole sequence can be compared in one expectation;
// text, offset and flags are dropped.
std::vector<TokenKind> kinds(std::string_view text) {
    std::vector<TokenKind> got;
    for (const hcl::Token& token : hcl::tokenize(text)) got.push_back(token.kind);
    return got;
}

TEST(HclLexer, BlocksAttributesAndCommentsSkipped) {
    // The byte order mark and all three comment styles yield no token, but the line break after a
    // # comment still does. The two characters of == come out as a single kOther, not as two
    // kEquals. The mark is its own string literal because a hex escape takes every hex digit after
    // it, and "bac" would be read as part of \xBF.
    EXPECT_EQ(
        kinds("\xEF\xBB\xBF"
              "backend \"s3\" { # {\n  key = \"a\" /* } */ // x\n  n == 1.5e3\n}"),
        (std::vector<TokenKind>{TokenKind::kIdentifier, TokenKind::kString, TokenKind::kOpenBrace,
                                TokenKind::kNewline, TokenKind::kIdentifier, TokenKind::kEquals,
                                TokenKind::kString, TokenKind::kNewline, TokenKind::kIdentifier,
                                TokenKind::kOther, TokenKind::kNumber, TokenKind::kNewline,
                                TokenKind::kCloseBrace}));
    const auto tokens = hcl::tokenize("data \"terraform_remote_state\" \"net\" {}");
    ASSERT_EQ(tokens.size(), 5U);
    EXPECT_EQ(tokens[0].text, "data");
    // Offsets count bytes from the start of the text and point at the opening quote: 4 for data, a
    // space, 24 for the quoted type and another space make 30.
    EXPECT_EQ(tokens[2].offset, 30U);
    EXPECT_EQ(hcl::literal_value(tokens[2]), "net");
}

struct LiteralCase {
    const char* label;
    const char* text;  // one string or heredoc token
    TokenKind kind;
    const char* value;
    bool is_template;
    // Defaults to true, so only the rows whose token is left open need to spell it out.
    bool terminated = true;
};

class Literals : public testing::TestWithParam<LiteralCase> {};

TEST_P(Literals, ValueAndWhetherItIsATemplate) {
    const auto tokens = hcl::tokenize(GetParam().text);
    // The text must lex to exactly one token, and the assertion stops the test before tokens[0] is
    // read from an empty result.
    ASSERT_EQ(tokens.size(), 1U);
    EXPECT_EQ(tokens[0].kind, GetParam().kind);
    // The token's text is the source as written, with quotes, heredoc markers and escapes; only
    // literal_value strips and decodes them.
    EXPECT_EQ(tokens[0].text, GetParam().text);
    EXPECT_EQ(hcl::literal_value(tokens[0]), GetParam().value);
    EXPECT_EQ(tokens[0].is_template, GetParam().is_template);
    EXPECT_EQ(tokens[0].terminated, GetParam().terminated);
}

// Only an unescaped ${ or %{ makes a template: $${ decodes to a plain ${, and a dollar sign
// without a brace stands for itself. A template's value keeps its source form. In indented_heredoc
// the shared four spaces go, so the line of c keeps two of its six. In the last row the quote
// after x opens a nested string instead of ending the outer one, so both stay open and the value
// is everything after the first quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, Literals,
    testing::Values(LiteralCase{"escapes", R"("a\"b\\c\n\u00e9\U0001F600")", TokenKind::kString,
                                "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80", false},
                    LiteralCase{"escaped_template_is_literal", R"("$${x} %%{y}")",
                                TokenKind::kString, "${x} %{y}", false},
                    LiteralCase{"template_kept_as_written",
                                R"("a-${lookup(m, "}")}-%{ if x }y%{ endif }")", TokenKind::kString,
                                R"(a-${lookup(m, "}")}-%{ if x }y%{ endif })", true},
                    LiteralCase{"lone_dollar_and_percent", R"("$5 %d $")", TokenKind::kString,
                                "$5 %d $", false},
                    LiteralCase{"heredoc", "<<EOF\nline ${x}\n  EOFX\nEOF", TokenKind::kHeredoc,
                                "line ${x}\n  EOFX\n", true},
                    LiteralCase{"indented_heredoc", "<<-EOT\n    a $${b}\n      c\n    EOT",
                                TokenKind::kHeredoc, "a ${b}\n  c\n", false},
                    LiteralCase{"heredoc_template_spanning_lines",
                                "<<EOF\n${join(\",\",\n[\"EOF\"])}\nEOF", TokenKind::kHeredoc,
                                "${join(\",\",\n[\"EOF\"])}\n", true},
                    LiteralCase{"empty_heredoc", "<<EOF\nEOF", TokenKind::kHeredoc, "", false},
                    LiteralCase{"unterminated_heredoc", "<<EOF\nabc\n", TokenKind::kHeredoc,
                                "abc\n", false, false},
                    LiteralCase{"quote_in_an_open_template_opens_a_string", R"("${x")",
                                TokenKind::kString, R"(${x")", true, false}),
    [](const testing::TestParamInfo<LiteralCase>& param_info) {
        // Labels become part of the test names, so they must be unique and use only letters,
        // digits and underscores.
        return std::string(param_info.param.label);
    });

// The closing marker as Terraform finds it: the line's white space around it trimmed, a
// Unicode space too; anything else on the line keeps the heredoc open. What follows the
// heredoc must still be read.
TEST(HclLexer, HeredocClosingMarkerWithSpaceAroundIt) {
    struct Case {
        const char* line;
        bool closes;
    };
    // The last row shares its first byte, C2, with the no-break space C2 A0, so trimming has to
    // look at the whole character and not at the lead byte.
    for (const Case& row :
         {Case{"EOF ", true}, Case{"EOF\t", true}, Case{"  EOF", true}, Case{"\tEOF \t ", true},
          Case{"EOF\r", true}, Case{"EOF\v", true}, Case{"\fEOF", true}, Case{"EOF\xC2\xA0", true},
          Case{"EOF\xE2\x80\x83", true}, Case{"EOF;", false}, Case{"EOF x", false},
          Case{"EOFX", false}, Case{"xEOF", false}, Case{"EOF\xC2\xA1", false}}) {
        const std::string text = std::string("a = <<EOF\nbody\n") + row.line + "\nb {\n}\n";
        const std::vector<hcl::Token> tokens = hcl::tokenize(text);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[2].kind, TokenKind::kHeredoc) << row.line;
        EXPECT_EQ(tokens[2].terminated, row.closes) << row.line;
        // A heredoc left open takes in the text behind it, so the value and the token count below
        // hold only for the rows that close.
        if (!row.closes) continue;
        EXPECT_EQ(hcl::literal_value(tokens[2]), "body\n") << row.line;
        EXPECT_EQ(kinds(text).size(), 9U) << row.line;  // a = heredoc \n b { \n } \n
    }
    // <<- takes the same marker line; the body's indentation still goes.
    const auto indented = hcl::tokenize("<<-EOF\n    x\n    EOF \t\n");
    EXPECT_EQ(hcl::literal_value(indented[0]), "x\n");
}

TEST(HclLexer, DeepNestingEndsAsUnterminated) {
    std::string text;
    // Each turn opens a string and, inside it, a template, and none of them is ever closed.
    for (int i = 0; i < 10000; ++i) text += "\"${";
    const auto tokens = hcl::tokenize(text);
    ASSERT_EQ(tokens.size(), 1U);
    EXPECT_FALSE(tokens[0].terminated);
    // The one token covers the whole input, so no part of it is lexed again as something else.
    EXPECT_EQ(tokens[0].text.size(), text.size());
}

}  // namespace
