#include "plan/hcl/module_sources.hpp"

#include "plan/hcl/hcl_lexer.hpp"

namespace {

using hcl::Token;
using hcl::TokenKind;

bool is_local_source(std::string_view source) {
    return source.substr(0, 2) == "./" || source.substr(0, 3) == "../";
}

// Walks the tokens of a Terraform file item by item: attributes (NAME = expression) and
// blocks (TYPE LABEL... { body }), tracking which blocks are top-level `module` blocks.
class ModuleCallReader {
  public:
    explicit ModuleCallReader(std::string_view text) : lexer_(text), token_(&lexer_.next()) {}

    std::vector<std::string> sources() {
        std::vector<std::string> found;
        while (token_->kind != TokenKind::kEnd) {
            if (token_->kind == TokenKind::kNewline) {
                advance();
            } else if (token_->kind == TokenKind::kCloseBrace) {
                if (!module_block_.empty()) module_block_.pop_back();
                advance();
            } else if (token_->kind == TokenKind::kIdentifier) {
                read_item(found);
            } else {
                skip_expression();  // not an item: skip to the line's end
            }
        }
        return found;
    }

  private:
    void advance() { token_ = &lexer_.next(); }

    bool in_module_block() const { return !module_block_.empty() && module_block_.back(); }

    void read_item(std::vector<std::string>& found) {
        const std::string_view name = token_->text;
        advance();
        if (token_->kind == TokenKind::kEquals) {
            advance();
            if (in_module_block() && name == "source" && token_->kind == TokenKind::kString &&
                !token_->is_template && token_->terminated) {
                const Token value = *token_;
                advance();
                // Only a literal that is the whole expression.
                if (ends_expression(token_->kind)) {
                    std::string source = hcl::literal_value(value);
                    if (is_local_source(source)) found.push_back(std::move(source));
                }
            }
            skip_expression();
            return;
        }
        int labels = 0;
        while (token_->kind == TokenKind::kString || token_->kind == TokenKind::kIdentifier) {
            ++labels;
            advance();
        }
        if (token_->kind != TokenKind::kOpenBrace) {
            skip_expression();
            return;
        }
        module_block_.push_back(module_block_.empty() && name == "module" && labels == 1);
        advance();
    }

    static bool ends_expression(TokenKind kind) {
        return kind == TokenKind::kNewline || kind == TokenKind::kCloseBrace ||
               kind == TokenKind::kEnd;
    }

    // To the end of the current expression: a line break outside brackets (taken), or a "}"
    // that closes the enclosing block (left for the caller).
    void skip_expression() {
        int depth = 0;
        while (token_->kind != TokenKind::kEnd) {
            switch (token_->kind) {
                case TokenKind::kNewline:
                    if (depth == 0) {
                        advance();
                        return;
                    }
                    break;
                case TokenKind::kOpenBrace:
                case TokenKind::kOpenBracket:
                case TokenKind::kOpenParen:
                    ++depth;
                    break;
                case TokenKind::kCloseBrace:
                    if (depth == 0) return;
                    --depth;
                    break;
                case TokenKind::kCloseBracket:
                case TokenKind::kCloseParen:
                    if (depth > 0) --depth;  // a stray one closes nothing
                    break;
                default:
                    break;
            }
            advance();
        }
    }

    hcl::Lexer lexer_;
    const Token* token_;              // the lexer's current token
    std::vector<bool> module_block_;  // the open blocks, innermost last: a module call?
};

}  // namespace

std::vector<std::string> local_module_sources(std::string_view terraform_text) {
    return ModuleCallReader(terraform_text).sources();
}

std::optional<std::string> resolve_module_dir(const std::string& folder,
                                              const std::string& source) {
    // Built in place, ".." taking the last part off again: no allocation for short paths.
    std::string dir;
    const auto add_all = [&](std::string_view path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            const auto end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (dir.empty()) return false;
                const auto slash = dir.rfind('/');
                dir.resize(slash == std::string::npos ? 0 : slash);
            } else {
                if (!dir.empty()) dir += '/';
                dir += part;
            }
        }
        return true;
    };
    if (!add_all(folder) || !add_all(source)) return std::nullopt;
    return dir;
}
