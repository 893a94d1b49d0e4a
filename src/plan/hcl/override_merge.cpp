#include "plan/hcl/override_merge.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace hcl {
namespace {

bool is_state_block(const Item& item) {
    return item.is_block && (item.name == "backend" || item.name == "cloud");
}

// The name an override item replaces: a `dynamic "x"` block stands for the blocks `x`.
const std::string& replaced_name(const Item& item) {
    return item.is_block && item.name == "dynamic" && !item.labels.empty() ? item.labels[0]
                                                                           : item.name;
}

// Each attribute replaces the original's of that name; the nested blocks of a type replace all
// the original's of that type. Nothing is merged deeper.
void merge_body(Body& original, const Body& override_body) {
    std::set<std::string> replaced;
    for (const Item& item : override_body.items) replaced.insert(replaced_name(item));
    std::erase_if(original.items,
                  [&](const Item& item) { return replaced.count(replaced_name(item)) != 0; });
    original.items.insert(original.items.end(), override_body.items.begin(),
                          override_body.items.end());
}

bool same_header(const Item& a, const Item& b) {
    return a.is_block && b.is_block && a.name == b.name && a.labels == b.labels;
}

// The block `header` overrides among the files, a data block inside a check block included
// (they share one namespace with the others); nullptr when there is none.
Item* original_of(std::vector<Body>& files, const Item& header) {
    for (Body& file : files) {
        for (Item& item : file.items) {
            if (same_header(item, header)) return &item;
            if (header.name != "data" || !item.is_block || item.name != "check") continue;
            for (Item& inner : item.body.items)
                if (same_header(inner, header)) return &inner;
        }
    }
    return nullptr;
}

// A backend or cloud block replaces every backend and cloud block before it.
void replace_state_block(std::vector<Body>& files, const Item& block) {
    for (Body& file : files)
        for (Item& item : file.items)
            if (item.is_block && item.name == "terraform")
                std::erase_if(item.body.items, is_state_block);
    if (files.empty()) files.emplace_back();
    Item terraform{.name = "terraform", .is_block = true};
    terraform.body.items.push_back(block);
    files.back().items.push_back(std::move(terraform));
}

}  // namespace

void merge_override(std::vector<Body>& files, const Body& override_file) {
    for (const Item& item : override_file.items) {
        if (!item.is_block) continue;
        if (item.name == "terraform") {
            for (const Item& inner : item.body.items)
                if (is_state_block(inner)) replace_state_block(files, inner);
            continue;
        }
        if (item.name != "variable" && item.name != "module" && item.name != "data") continue;
        if (Item* original = original_of(files, item)) merge_body(original->body, item.body);
    }
}

}  // namespace hcl
