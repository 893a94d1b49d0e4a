// The HCL lexer, the item tree and the module-call reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "plan/hcl/hcl_lexer.hpp"
#include "plan/hcl/item_tree.hpp"
#include "plan/hcl/module_sources.hpp"

namespace {

// A literal written back as a quoted HCL string with the escapes the lexer knows.
std::string quoted(std::string_view value) {
    std::string text = "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else if ((c == '$' || c == '%') && i + 1 < value.size() && value[i + 1] == '{') {
            text += c;
            text += c;  // "$${" stands for "${"
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// An object has a value for each key; a literal string written back reads the same.
void check_expression(const hcl::Expression& expression) {
    if (expression.kind == hcl::ExpressionKind::kObject)
        FUZZ_CHECK(expression.keys.size() == expression.values.size());
    if (expression.kind == hcl::ExpressionKind::kReference) FUZZ_CHECK(!expression.names.empty());
    if (expression.kind == hcl::ExpressionKind::kString) {
        const hcl::Expression again = hcl::read_expression(quoted(expression.text));
        FUZZ_CHECK(again.kind == hcl::ExpressionKind::kString && again.text == expression.text);
    }
    for (const hcl::Expression& inner : expression.values) check_expression(inner);
}

void check_body(const hcl::Body& body) {
    for (const hcl::Item& item : body.items) {
        FUZZ_CHECK(!item.name.empty());
        if (item.is_block) {
            check_body(item.body);
        } else {
            FUZZ_CHECK(item.body.items.empty());
            check_expression(item.value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Tokens follow one another inside the text, each a non-empty view of it, and the
    // lexer reaches the end.
    hcl::Lexer lexer(text);
    std::size_t previous_end = 0;
    while (true) {
        const hcl::Token& token = lexer.next();
        FUZZ_CHECK(token.offset >= previous_end && token.offset <= text.size());
        FUZZ_CHECK(token.text.data() == text.data() + token.offset);
        FUZZ_CHECK(token.offset + token.text.size() <= text.size());
        if (token.kind == hcl::TokenKind::kEnd) {
            FUZZ_CHECK(token.offset == text.size());
            break;
        }
        FUZZ_CHECK(!token.text.empty());
        previous_end = token.offset + token.text.size();

        // A terminated literal string written back in the lexer's own escapes reads the same.
        if (token.kind == hcl::TokenKind::kString && token.terminated && !token.is_template) {
            const std::string value = hcl::literal_value(token);
            const std::string again = quoted(value);
            const auto reread = hcl::tokenize(again);
            FUZZ_CHECK(reread.size() == 1);
            FUZZ_CHECK(reread[0].kind == hcl::TokenKind::kString && reread[0].terminated);
            FUZZ_CHECK(!reread[0].is_template);
            FUZZ_CHECK(hcl::literal_value(reread[0]) == value);
        }
        if (token.kind == hcl::TokenKind::kHeredoc) (void)hcl::literal_value(token);
    }

    check_body(hcl::read_items(text));

    // Every source found is local.
    for (const std::string& source : local_module_sources(text)) {
        FUZZ_CHECK(source.rfind("./", 0) == 0 || source.rfind("../", 0) == 0);
    }
    return 0;
}
