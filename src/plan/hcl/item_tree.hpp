#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of a Terraform file, as every reader of configuration takes them: blocks with
// their labels and bodies, attributes with their expressions read as far as the readers need
// (strings, templates, numbers, references, objects and tuples; anything else is named only by
// how it starts). Nothing is evaluated.
//
// Reading never fails: text Terraform would reject still gives a tree, where what could not be
// read as an item is passed over to its line's end, and an unclosed block ends with the text.
namespace hcl {

enum class ExpressionKind {
    kEmpty,      // nothing before the line's end
    kString,     // a quoted string or heredoc without template sequences
    kTemplate,   // a string or heredoc with ${...} or %{...}: `parts`
    kDirective,  // a %{...} part of a template; `text` is its source
    kNumber,     // `text` as written
    kReference,  // NAME(.NAME)*: `names` ("var", "region")
    kObject,     // { key = value, ... }: `keys` and `values`, in order
    kTuple,      // [ value, ... ]: `values`
    // CONDITION ? A : B: `values` holds the three; `head` and `calls` as for kOther
    kConditional,
    kOther,  // a call, an operation, a for expression, an unterminated string...
};

struct Expression {
    ExpressionKind kind = ExpressionKind::kEmpty;
    std::string text{};                // kString: the value, escapes decoded; kNumber, kDirective
    bool heredoc = false;              // kString, kTemplate: written as a heredoc
    std::vector<std::string> names{};  // kReference
    std::vector<std::string> keys{};   // kObject: names, or quoted keys decoded; one per value
    // kObject: the members' values; kTuple: the elements; kTemplate: the parts in order,
    // literal text as kString, each ${...} as its expression, each %{...} as kDirective;
    // kConditional: the condition and the two results.
    std::vector<Expression> values{};
    // kOther, kConditional: the name it starts with ("local" for local.x + 1, "upper" for
    // upper(x)), if any, and whether that name is called.
    std::string head{};
    bool calls = false;
};

struct Item;

struct Body {
    std::vector<Item> items;
};

struct Item {
    std::string name;  // the attribute's name or the block's type
    bool is_block = false;
    std::vector<std::string> labels{};  // a block's labels, quoted ones decoded
    Expression value{};                 // an attribute's value
    Body body{};                        // a block's body
};

// The items of native-syntax text. A byte-order mark at the start is skipped.
Body read_items(std::string_view text);

// One expression's text read as an attribute's value would be.
Expression read_expression(std::string_view text);

}  // namespace hcl
