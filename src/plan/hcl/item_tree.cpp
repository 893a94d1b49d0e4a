#include "plan/hcl/item_tree.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "plan/hcl/hcl_lexer.hpp"

namespace hcl {
namespace {

// Blocks in blocks, objects in objects: deeper than this, the rest is passed over (blocks) or
// read as kOther (expressions), so that no text can exhaust the stack.
constexpr int kMaxDepth = 64;

using Tokens = std::span<const Token>;

bool is_comma(const Token& token) {
    return token.kind == TokenKind::kOther && token.text == ",";
}

bool is_dot(const Token& token) {
    return token.kind == TokenKind::kOther && token.text == ".";
}

bool opens(TokenKind kind) {
    return kind == TokenKind::kOpenBrace || kind == TokenKind::kOpenBracket ||
           kind == TokenKind::kOpenParen;
}

bool closes(TokenKind kind) {
    return kind == TokenKind::kCloseBrace || kind == TokenKind::kCloseBracket ||
           kind == TokenKind::kCloseParen;
}

Expression classify(Tokens tokens, int depth);

Expression other(const Token* first, const Token* second) {
    Expression found{.kind = ExpressionKind::kOther};
    if (first != nullptr && first->kind == TokenKind::kIdentifier) {
        found.head = std::string(first->text);
        found.calls = second != nullptr && second->kind == TokenKind::kOpenParen;
    }
    return found;
}

Expression string_expression(const Token& token, int depth) {
    if (!token.terminated) return other(&token, nullptr);
    const bool heredoc = token.kind == TokenKind::kHeredoc;
    if (!token.is_template)
        return {.kind = ExpressionKind::kString, .text = literal_value(token), .heredoc = heredoc};
    Expression found{.kind = ExpressionKind::kTemplate, .heredoc = heredoc};
    for (TemplatePiece& piece : template_pieces(token)) {
        switch (piece.kind) {
            case TemplatePiece::Kind::kLiteral:
                found.values.push_back(
                    {.kind = ExpressionKind::kString, .text = std::move(piece.text)});
                break;
            case TemplatePiece::Kind::kDirective:
                found.values.push_back(
                    {.kind = ExpressionKind::kDirective, .text = std::move(piece.text)});
                break;
            case TemplatePiece::Kind::kInterpolation: {
                const std::vector<Token> inner = tokenize(piece.text);
                found.values.push_back(classify(inner, depth + 1));
                break;
            }
        }
    }
    return found;
}

// `{ key = value, ... }` inside the braces: commas or line breaks between the members, "=" or
// ":" after each key. Reading stops at the first member that is not of that form.
Expression object(Tokens inner, int depth) {
    Expression found{.kind = ExpressionKind::kObject};
    std::size_t pos = 0;
    while (pos < inner.size()) {
        const Token& key = inner[pos];
        if (key.kind == TokenKind::kNewline || is_comma(key)) {
            ++pos;
            continue;
        }
        if ((key.kind != TokenKind::kIdentifier && key.kind != TokenKind::kString) ||
            pos + 1 >= inner.size() ||
            (inner[pos + 1].kind != TokenKind::kEquals && inner[pos + 1].text != ":"))
            break;
        pos += 2;
        const std::size_t start = pos;
        int nesting = 0;
        for (; pos < inner.size(); ++pos) {
            const Token& token = inner[pos];
            if (opens(token.kind)) ++nesting;
            if (closes(token.kind)) --nesting;
            if (nesting == 0 && (token.kind == TokenKind::kNewline || is_comma(token))) break;
        }
        found.keys.push_back(key.kind == TokenKind::kString ? literal_value(key)
                                                            : std::string(key.text));
        found.values.push_back(classify(inner.subspan(start, pos - start), depth + 1));
    }
    return found;
}

// `[ value, ... ]` inside the brackets.
Expression tuple(Tokens inner, int depth) {
    Expression found{.kind = ExpressionKind::kTuple};
    std::size_t start = 0;
    int nesting = 0;
    for (std::size_t pos = 0; pos <= inner.size(); ++pos) {
        if (pos < inner.size()) {
            const TokenKind kind = inner[pos].kind;
            if (opens(kind)) ++nesting;
            if (closes(kind)) --nesting;
            if (nesting != 0 || !is_comma(inner[pos])) continue;
        }
        Expression element = classify(inner.subspan(start, pos - start), depth + 1);
        // A comma after the last element leaves nothing after it.
        if (element.kind != ExpressionKind::kEmpty || pos < inner.size())
            found.values.push_back(std::move(element));
        start = pos + 1;
    }
    return found;
}

bool is_mark(const Token& token, std::string_view mark) {
    return token.kind == TokenKind::kOther && token.text == mark;
}

// Where the condition of CONDITION ? A : B ends and where A does, outside brackets (a nested
// conditional in A pairs its own marks); nothing when `tokens` is no conditional.
std::optional<std::pair<std::size_t, std::size_t>> conditional_marks(Tokens tokens) {
    std::optional<std::size_t> question;
    int nesting = 0;
    int open_questions = 0;
    for (std::size_t pos = 0; pos < tokens.size(); ++pos) {
        const Token& token = tokens[pos];
        if (opens(token.kind)) ++nesting;
        if (closes(token.kind)) --nesting;
        if (nesting != 0) continue;
        if (is_mark(token, "?")) {
            if (!question) {
                question = pos;
            } else {
                ++open_questions;
            }
        } else if (question && is_mark(token, ":")) {
            if (open_questions == 0) return std::pair{*question, pos};
            --open_questions;
        }
    }
    return std::nullopt;
}

// The word at or after `from` (a token other than a line break), or nullptr.
const Token* word_from(Tokens tokens, std::size_t from) {
    for (; from < tokens.size(); ++from)
        if (tokens[from].kind != TokenKind::kNewline) return &tokens[from];
    return nullptr;
}

// Finds the first, second and last words without copying the tokens: each level of nesting
// looks at the whole rest of the text, so a copy per level would cost the depth times the text.
Expression classify(Tokens tokens, int depth) {
    // Line breaks inside brackets are blanks here; objects and tuples look at them again.
    const Token* first_word = word_from(tokens, 0);
    if (first_word == nullptr) return {};
    const Token& first = *first_word;
    const std::size_t first_at = static_cast<std::size_t>(&first - tokens.data());
    const Token* second = word_from(tokens, first_at + 1);
    if (depth >= kMaxDepth) return other(&first, second);
    if (second == nullptr) {
        switch (first.kind) {
            case TokenKind::kString:
            case TokenKind::kHeredoc:
                return string_expression(first, depth);
            case TokenKind::kNumber:
                return {.kind = ExpressionKind::kNumber, .text = std::string(first.text)};
            case TokenKind::kIdentifier:
                return {.kind = ExpressionKind::kReference, .names = {std::string(first.text)}};
            default:
                return other(&first, nullptr);
        }
    }
    if (const auto marks = conditional_marks(tokens)) {
        Expression found = other(&first, second);
        found.kind = ExpressionKind::kConditional;
        const auto [question, colon] = *marks;
        found.values.push_back(classify(tokens.subspan(0, question), depth + 1));
        found.values.push_back(
            classify(tokens.subspan(question + 1, colon - question - 1), depth + 1));
        found.values.push_back(classify(tokens.subspan(colon + 1), depth + 1));
        return found;
    }
    std::size_t last_at = tokens.size() - 1;
    while (tokens[last_at].kind == TokenKind::kNewline) --last_at;
    const Token& last = tokens[last_at];
    const Tokens inner = tokens.subspan(first_at + 1, last_at - first_at - 1);
    if (first.kind == TokenKind::kOpenBrace && last.kind == TokenKind::kCloseBrace)
        return object(inner, depth);
    if (first.kind == TokenKind::kOpenBracket && last.kind == TokenKind::kCloseBracket)
        return tuple(inner, depth);
    // NAME.NAME...: a reference.
    Expression found{.kind = ExpressionKind::kReference};
    bool name_next = true;
    for (const Token& token : tokens.subspan(first_at, last_at - first_at + 1)) {
        if (token.kind == TokenKind::kNewline) continue;
        if (name_next ? token.kind != TokenKind::kIdentifier : !is_dot(token))
            return other(&first, second);
        if (name_next) found.names.emplace_back(token.text);
        name_next = !name_next;
    }
    if (name_next) return other(&first, second);  // ends in a dot
    return found;
}

class ItemReader {
  public:
    explicit ItemReader(std::string_view text) : tokens_(tokenize(text)) {}

    Body read() { return body(false, 0); }

  private:
    bool at_end() const { return pos_ >= tokens_.size(); }
    const Token& current() const { return tokens_[pos_]; }

    Body body(bool nested, int depth) {
        Body found;
        while (!at_end()) {
            const Token& token = current();
            if (token.kind == TokenKind::kCloseBrace) {
                ++pos_;
                if (nested) return found;
            } else if (token.kind == TokenKind::kIdentifier) {
                item(found, depth);
            } else {
                expression();  // not an item: passed over to the line's end
                if (!at_end() && current().kind != TokenKind::kCloseBrace) ++pos_;
            }
        }
        return found;
    }

    void item(Body& into, int depth) {
        Item found{.name = std::string(current().text)};
        ++pos_;
        if (!at_end() && current().kind == TokenKind::kEquals) {
            ++pos_;
            found.value = classify(expression(), 0);
            into.items.push_back(std::move(found));
            return;
        }
        while (!at_end() &&
               (current().kind == TokenKind::kString || current().kind == TokenKind::kIdentifier)) {
            found.labels.push_back(current().kind == TokenKind::kString
                                       ? literal_value(current())
                                       : std::string(current().text));
            ++pos_;
        }
        if (at_end() || current().kind != TokenKind::kOpenBrace) {
            expression();
            return;
        }
        ++pos_;
        if (depth >= kMaxDepth) {
            skip_block();
            return;
        }
        found.is_block = true;
        found.body = body(true, depth + 1);
        into.items.push_back(std::move(found));
    }

    // The tokens up to the expression's end: a line break or comma outside brackets, or a
    // closing bracket that belongs to an enclosing level (neither taken).
    Tokens expression() {
        const std::size_t start = pos_;
        int depth = 0;
        while (!at_end()) {
            const Token& token = current();
            if (opens(token.kind)) {
                ++depth;
            } else if (closes(token.kind)) {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && (token.kind == TokenKind::kNewline || is_comma(token))) {
                break;
            }
            ++pos_;
        }
        return Tokens(tokens_).subspan(start, pos_ - start);
    }

    // Past the "}" that closes the block just opened.
    void skip_block() {
        int depth = 0;
        for (; !at_end(); ++pos_) {
            if (current().kind == TokenKind::kOpenBrace) ++depth;
            if (current().kind == TokenKind::kCloseBrace && depth-- == 0) {
                ++pos_;
                return;
            }
        }
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

}  // namespace

Body read_items(std::string_view text) {
    return ItemReader(text).read();
}

Expression read_expression(std::string_view text) {
    const std::vector<Token> tokens = tokenize(text);
    return classify(tokens, 0);
}

}  // namespace hcl
