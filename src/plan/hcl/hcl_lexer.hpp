#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A small lexer for Terraform's native syntax (HCL), enough to find blocks, their labels and
// their literal attributes without evaluating anything. It never fails: text Terraform would
// reject still lexes into tokens, so a caller can skip what it does not understand.
//
// Comments (#, // and /* */) and blanks are skipped; a UTF-8 byte-order mark at the start is
// skipped. Quoted strings and heredocs (<<EOF, <<-EOF) come as one token each, with every
// ${...} and %{...} template sequence inside them (nested strings and braces included), so a
// brace or a quote inside a string or template never reaches the caller.
namespace hcl {

enum class TokenKind {
    kIdentifier,  // a name: block type, attribute, keyword, unquoted label
    kString,      // "quoted", as written
    kHeredoc,     // <<EOF ... EOF, as written, closing marker included
    kNumber,
    kOpenBrace,
    kCloseBrace,
    kOpenBracket,
    kCloseBracket,
    kOpenParen,
    kCloseParen,
    kEquals,   // a lone "=" (not "==" or "=>")
    kNewline,  // "\n" outside strings and block comments; a line comment ends at it
    kOther,    // any other operator or byte
    kEnd,      // the end of the text; returned again on every later call
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;     // as written, a view into the lexed text
    std::size_t offset = 0;    // where `text` starts in the lexed text
    bool is_template = false;  // a string or heredoc holding a ${...} or %{...} sequence
    bool terminated = true;    // false: a string or heredoc the text (or its line) ended inside
};

class Lexer {
  public:
    // `text` must outlive the lexer and its tokens.
    explicit Lexer(std::string_view text);
    // Moves on to the next token and returns it; valid until the next call. kEnd at the end,
    // again on every later call.
    const Token& next();

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    Token token_;  // filled in place: a token handed back by value cost more than the lexing
};

// Every token up to the end, kEnd not included.
std::vector<Token> tokenize(std::string_view text);

// What a string or heredoc token stands for: escapes decoded ("\n", "\u00e9", "$${" as "${"),
// a heredoc's lines without its markers (and, for <<-, without their common indentation).
// Template sequences are kept as written; check `is_template` to tell a literal from a
// template. Empty for other tokens.
std::string literal_value(const Token& token);

// A string or heredoc token taken apart: literal text (decoded as by literal_value) and each
// ${...} (interpolation) or %{...} (directive) sequence, as the source between its braces
// without strip markers. Empty literal text is left out.
struct TemplatePiece {
    enum class Kind { kLiteral, kInterpolation, kDirective };
    Kind kind = Kind::kLiteral;
    std::string text;
};
std::vector<TemplatePiece> template_pieces(const Token& token);

}  // namespace hcl
