#include "plan/hcl/hcl_lexer.hpp"

#include <algorithm>

namespace hcl {
namespace {

// Templates inside strings inside templates: deeper than this, the rest of the text is taken
// as unterminated rather than risk the stack.
constexpr int kMaxNesting = 64;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Bytes of a multi-byte UTF-8 character are all 0x80 or above, so names holding them stay whole
// without being decoded. The parameter is unsigned because a plain char may be negative there and
// would fail the test.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// A hyphen continues a name but cannot start one: my-net is a single identifier.
bool is_name_part(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-';
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Counting '\r' as a blank makes a CRLF line end give the same single kNewline token as a bare
// '\n'.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The length of the white space character at `at` as Go's unicode.IsSpace knows it (ASCII
// blanks, U+0085, U+00A0 and the Unicode space separators), 0 for anything else. A line break
// is no space here: it ends the line.
std::size_t space_at(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(std::min(at, text.size()));
    if (rest.empty()) return 0;
    const char c = rest[0];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return 1;
    for (const std::string_view space :
         {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
          "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (rest.starts_with(space)) return space.size();
    // U+2000 to U+200A.
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") &&
        static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A)
        return 3;
    return 0;
}

std::size_t past_spaces(std::string_view text, std::size_t at) {
    while (const std::size_t length = space_at(text, at)) at += length;
    return at;
}

class Scanner {
  public:
    Scanner(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

    std::size_t pos() const { return pos_; }

    // The token at the current position; `nesting` counts the templates around it.
    void scan(Token& token, int nesting) {
        skip_blanks_and_comments();
        // Callers reuse one Token, so flags such as is_template must not carry over from the token
        // before.
        token = Token{};
        token.offset = pos_;
        // The kind stays at Token's default here; skip_template and tokenize stop only if that is
        // kEnd.
        if (pos_ >= text_.size()) {
            token.text = text_.substr(text_.size());
            return;
        }
        const char c = text_[pos_];
        token.kind = TokenKind::kOther;
        switch (c) {
            case '\n':
                token.kind = TokenKind::kNewline;
                ++pos_;
                break;
            case '{':
                token.kind = TokenKind::kOpenBrace;
                ++pos_;
                break;
            case '}':
                token.kind = TokenKind::kCloseBrace;
                ++pos_;
                break;
            case '[':
                token.kind = TokenKind::kOpenBracket;
                ++pos_;
                break;
            case ']':
                token.kind = TokenKind::kCloseBracket;
                ++pos_;
                break;
            case '(':
                token.kind = TokenKind::kOpenParen;
                ++pos_;
                break;
            case ')':
                token.kind = TokenKind::kCloseParen;
                ++pos_;
                break;
            case '=':
                ++pos_;
                // Two-character "==" and "=>" stay kOther, so that only a lone "=" is reported as
                // kEquals.
                if (at('=') || at('>')) {
                    ++pos_;
                } else {
                    token.kind = TokenKind::kEquals;
                }
                break;
            case '"':
                scan_quoted(token, nesting);
                break;
            case '<':
                // A failed heredoc attempt has not moved the position, so the "<" is taken alone
                // as kOther.
                if (!scan_heredoc(token, nesting)) ++pos_;
                break;
            default:
                if (is_digit(static_cast<unsigned char>(c))) {
                    token.kind = TokenKind::kNumber;
                    // Letters, '-' and '.' all continue a number, so 1.5e-3 is one token.
                    while (pos_ < text_.size() &&
                           (is_name_part(static_cast<unsigned char>(text_[pos_])) || at('.')))
                        ++pos_;
                } else if (is_name_start(static_cast<unsigned char>(c))) {
                    token.kind = TokenKind::kIdentifier;
                    while (pos_ < text_.size() &&
                           is_name_part(static_cast<unsigned char>(text_[pos_])))
                        ++pos_;
                } else {
                    ++pos_;
                }
        }
        token.text = text_.substr(token.offset, pos_ - token.offset);
    }

    // After "${" or "%{": past the matching "}", strings and nested braces inside it
    // included. False when the text ends first.
    bool skip_template(int nesting) {
        // Each level recurses through scan and scan_quoted or scan_heredoc. Jumping to the end of
        // the text makes the enclosing levels stop as well, instead of reading on from the middle
        // of a template.
        if (nesting >= kMaxNesting) {
            pos_ = text_.size();
            return false;
        }
        // Open braces inside the template. For "${f({a = 1})}" the inner "{" raises it to 1, the
        // next "}" lowers it to 0, and the last "}" then ends the template. A brace within a
        // nested string belongs to that string's token and is not counted.
        int depth = 0;
        Token inner;
        while (true) {
            scan(inner, nesting + 1);
            if (inner.kind == TokenKind::kEnd) return false;
            if (inner.kind == TokenKind::kOpenBrace) {
                ++depth;
            } else if (inner.kind == TokenKind::kCloseBrace) {
                if (depth == 0) return true;
                --depth;
            }
        }
    }

  private:
    bool at(char c, std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() && text_[pos_ + ahead] == c;
    }

    void skip_blanks_and_comments() {
        while (pos_ < text_.size()) {
            if (is_blank(text_[pos_])) {
                ++pos_;
            } else if (at('#') || (at('/') && at('/', 1))) {
                // The line's end stays: it ends an attribute like any other.
                pos_ = std::min(text_.find('\n', pos_), text_.size());
            } else if (at('/') && at('*', 1)) {
                const std::size_t end = text_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // "$${" and "%%{" stand for the characters themselves; "${" and "%{" open a template
    // sequence, skipped whole. False when the sequence does not end before the text does.
    // Leaves the position unchanged when neither is at it.
    enum class Sequence { kNone, kEscaped, kTemplate, kUnterminated };
    Sequence take_sequence(Token& token, int nesting) {
        const char c = text_[pos_];
        if (c != '$' && c != '%') return Sequence::kNone;
        // Tested before the template opening: if the first "$" of "$${" were passed as plain text,
        // the second would open a template.
        if (at(c, 1) && at('{', 2)) {
            pos_ += 3;
            return Sequence::kEscaped;
        }
        if (!at('{', 1)) return Sequence::kNone;
        pos_ += 2;
        token.is_template = true;
        return skip_template(nesting) ? Sequence::kTemplate : Sequence::kUnterminated;
    }

    // At the opening quote. A quoted string never spans lines: one that is not closed on
    // its line ends before the line break, unterminated.
    void scan_quoted(Token& token, int nesting) {
        token.kind = TokenKind::kString;
        ++pos_;
        while (true) {
            // The line break is left in place, so the next token is the kNewline that ends the
            // line.
            if (pos_ >= text_.size() || text_[pos_] == '\n') {
                token.terminated = false;
                return;
            }
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c == '\\') {
                // Skipping the escaped character keeps \" from closing the string. Before a line
                // break only the backslash is skipped, so that the break still ends the string.
                pos_ += at('\n', 1) ? 1 : 2;
                // A backslash as the last byte would otherwise put the position one past the end.
                pos_ = std::min(pos_, text_.size());
                continue;
            }
            // Line breaks inside the template are consumed with it and do not end the string.
            const Sequence sequence = take_sequence(token, nesting);
            if (sequence == Sequence::kUnterminated) {
                token.terminated = false;
                return;
            }
            if (sequence == Sequence::kNone) ++pos_;
        }
    }

    // At "<": a heredoc when "<<" or "<<-", a marker name and a line break follow. Its body
    // runs to the first line that holds only the marker, white space around it allowed (as
    // Terraform trims it). Terraform rejects a marker that ends the text without a line break;
    // taken here as closing, it hides nothing, as nothing follows it.
    bool scan_heredoc(Token& token, int nesting) {
        if (!at('<', 1)) return false;
        std::size_t p = pos_ + 2;
        if (p < text_.size() && text_[p] == '-') ++p;
        const std::size_t marker_start = p;
        if (p >= text_.size() || !is_name_start(static_cast<unsigned char>(text_[p]))) return false;
        while (p < text_.size() && is_name_part(static_cast<unsigned char>(text_[p]))) ++p;
        const std::string_view marker = text_.substr(marker_start, p - marker_start);
        if (p < text_.size() && text_[p] == '\r') ++p;
        if (p >= text_.size() || text_[p] != '\n') return false;

        token.kind = TokenKind::kHeredoc;
        pos_ = p + 1;
        while (true) {
            const std::size_t q = past_spaces(text_, pos_);
            if (text_.substr(q, marker.size()) == marker) {
                const std::size_t after = past_spaces(text_, q + marker.size());
                if (after == text_.size() || text_[after] == '\n') {
                    pos_ = after;
                    return true;
                }
            }
            while (pos_ < text_.size() && text_[pos_] != '\n') {
                const Sequence sequence = take_sequence(token, nesting);
                if (sequence == Sequence::kUnterminated) {
                    token.terminated = false;
                    return true;
                }
                if (sequence == Sequence::kNone) ++pos_;
            }
            if (pos_ >= text_.size()) {
                token.terminated = false;
                return true;
            }
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_;
};

void append_utf8(std::string& out, unsigned long code) {
    // Surrogates and values above the Unicode range have no valid UTF-8 form, so they become the
    // replacement character U+FFFD.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // For 0xE9, the upper bits give 0xC0 | 3 = 0xC3 and the low six bits give 0x80 | 0x29 =
        // 0xA9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// `digits` hexadecimal digits at raw[at]; nothing when they are not all there.
bool read_hex(std::string_view raw, std::size_t at, std::size_t digits, unsigned long& code) {
    if (at + digits > raw.size()) return false;
    code = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const char c = raw[i];
        unsigned value = 0;
        if (c >= '0' && c <= '9') {
            value = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // "00e9" goes 0, 0, 14, then 14 * 16 + 9 = 233. Eight digits, the most that decode asks
        // for, fit in 32 bits.
        code = code * 16 + value;
    }
    return true;
}

// Hands a string's or heredoc's text to `literal` and `sequence` in order: literal text with
// "$${" / "%%{" turned into "${" / "%{" and (in quoted strings) backslash escapes decoded, and
// each template sequence as written, from its "${" or "%{" to its closing "}" (or the end).
template <typename Literal, typename Sequence>
void split(std::string_view raw, bool escapes, Literal literal, Sequence sequence) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (escapes && c == '\\' && i + 1 < raw.size()) {
            const char e = raw[i + 1];
            unsigned long code = 0;
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'u' ? 4 : 8;
                    if (read_hex(raw, i + 2, digits, code)) {
                        append_utf8(out, code);
                        i += 2 + digits;
                        continue;
                    }
                    out.append(raw.substr(i, 2));
                    break;
                }
                default:
                    out.append(raw.substr(i, 2));
            }
            i += 2;
            continue;
        }
        if ((c == '$' || c == '%') && i + 2 < raw.size() && raw[i + 1] == c && raw[i + 2] == '{') {
            out += c;
            out += '{';
            i += 3;
            continue;
        }
        if ((c == '$' || c == '%') && i + 1 < raw.size() && raw[i + 1] == '{') {
            Scanner scanner(raw, i + 2);
            scanner.skip_template(0);
            literal(out);
            out.clear();
            sequence(raw.substr(i, scanner.pos() - i));
            i = scanner.pos();
            continue;
        }
        out += c;
        ++i;
    }
    literal(out);
}

std::string decode(std::string_view raw, bool escapes) {
    if (raw.find_first_of(escapes ? "\\$%" : "$%") == std::string_view::npos)
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    split(
        raw, escapes, [&](const std::string& text) { out += text; },
        [&](std::string_view written) { out.append(written); });
    return out;
}

// <<- removes the indentation its lines share (lines of blanks only do not count).
std::string dedented(std::string_view body) {
    // npos means that no line has counted yet. Indentation is measured in bytes, so a tab weighs
    // the same as a space.
    std::size_t common = std::string_view::npos;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = body.substr(start, end - start);
        const std::size_t indent = line.find_first_not_of(" \t");
        // A line with only blanks and the '\r' of a CRLF end counts as blank too.
        if (indent != std::string_view::npos && line.substr(indent) != "\r")
            common = std::min(common, indent);
        start = end + 1;
    }
    if (common == std::string_view::npos || common == 0) return std::string(body);
    std::string out;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = body.substr(start, end - start);
        // With a common indent of 4, a blank line of one space loses just that space; the other
        // two limits keep the cut from going past the line or into its text.
        const std::size_t cut = std::min({common, line.size(), line.find_first_not_of(" \t")});
        out.append(line.substr(cut));
        if (end < body.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace

Lexer::Lexer(std::string_view text) : text_(text) {
    // The mark's bytes are all above 0x80, so if it were not skipped it would become part of the
    // first identifier. Offsets still count it.
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
}

// The returned reference is to the lexer's own token, which the next call overwrites; copy it to
// keep it, as tokenize does. At the end of the text, further calls keep giving the end token.
const Token& Lexer::next() {
    Scanner scanner(text_, pos_);
    scanner.scan(token_, 0);
    pos_ = scanner.pos();
    return token_;
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    Lexer lexer(text);
    for (const Token* token = &lexer.next(); token->kind != TokenKind::kEnd; token = &lexer.next())
        tokens.push_back(*token);
    return tokens;
}

namespace {

// A string's or heredoc's text between its delimiters: a view into the token, or for <<- the
// lines without their common indentation, kept in `shifted`. Empty for other tokens.
std::string_view body_of(const Token& token, std::string& shifted) {
    std::string_view raw = token.text;
    if (token.kind == TokenKind::kString) {
        raw.remove_prefix(1);
        if (token.terminated && !raw.empty()) raw.remove_suffix(1);
        return raw;
    }
    if (token.kind != TokenKind::kHeredoc) return {};
    // "<<" ["-"] MARKER line break, the body, then the closing marker's line.
    const bool indented = raw.size() > 2 && raw[2] == '-';
    const std::size_t body_start = raw.find('\n') + 1;
    std::size_t body_end = raw.size();
    if (token.terminated) {
        const std::size_t last_break = raw.rfind('\n');
        body_end = last_break == std::string_view::npos ? raw.size() : last_break + 1;
        body_end = std::max(body_end, body_start);
    }
    const std::string_view body = raw.substr(body_start, body_end - body_start);
    if (!indented) return body;
    shifted = dedented(body);
    return shifted;
}

}  // namespace

std::string literal_value(const Token& token) {
    std::string shifted;
    const std::string_view body = body_of(token, shifted);
    return decode(body, token.kind == TokenKind::kString);
}

std::vector<TemplatePiece> template_pieces(const Token& token) {
    std::vector<TemplatePiece> pieces;
    std::string shifted;
    const std::string_view body = body_of(token, shifted);
    split(
        body, token.kind == TokenKind::kString,
        [&](const std::string& text) {
            if (!text.empty()) pieces.push_back({TemplatePiece::Kind::kLiteral, text});
        },
        [&](std::string_view written) {
            const bool directive = written.front() == '%';
            std::string_view inner = written.substr(2);
            if (!inner.empty() && inner.back() == '}') inner.remove_suffix(1);
            // Strip markers ("${~ x ~}") trim the literal text around; the value is the same.
            if (!inner.empty() && inner.front() == '~') inner.remove_prefix(1);
            if (!inner.empty() && inner.back() == '~') inner.remove_suffix(1);
            pieces.push_back(
                {directive ? TemplatePiece::Kind::kDirective : TemplatePiece::Kind::kInterpolation,
                 std::string(inner)});
        });
    return pieces;
}

}  // namespace hcl
