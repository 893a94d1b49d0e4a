/*
 * Picks the module calls out of a parsed Terraform file and works out which directory a local one
 * names. The calls come from filtering the item tree's top level, and their sources from a second
 * filter over each block's attributes. Resolving a source is text work that asks nothing of the
 * file system, so the directory it gives may not exist.
 */
#include "plan/hcl/module_sources.hpp"

#include "plan/hcl/item_tree.hpp"

bool is_local_source(std::string_view source) {
    return source.starts_with("./") || source.starts_with("../");
}

std::vector<const hcl::Item*> module_blocks(const hcl::Body& file) {
    // The pointers lead into `file`, which must outlive them and keep its items where they are.
    std::vector<const hcl::Item*> blocks;
    for (const hcl::Item& item : file.items)
        if (item.is_block && item.name == "module" && item.labels.size() == 1)
            blocks.push_back(&item);
    return blocks;
}

std::vector<std::string> local_module_sources(std::string_view terraform_text) {
    std::vector<std::string> found;
    // Kept in a local because the pointers from module_blocks lead into it during the loop.
    const hcl::Body file = hcl::read_items(terraform_text);
    for (const hcl::Item* item : module_blocks(file)) {
        for (const hcl::Item& inner : item->body.items) {
            // Only a quoted literal that is the whole expression: a heredoc's value ends in a
            // line break, so it names no directory.
            const hcl::Expression& value = inner.value;
            if (inner.is_block || inner.name != "source" ||
                value.kind != hcl::ExpressionKind::kString || value.heredoc ||
                !is_local_source(value.text))
                continue;
            found.push_back(value.text);
        }
    }
    return found;
}

std::optional<std::string> resolve_module_dir(const std::string& folder,
                                              const std::string& source) {
    // Built in place, ".." taking the last part off again: no allocation for short paths.
    std::string dir;
    const auto add_all = [&](std::string_view path) {
        std::size_t start = 0;
        // `<=` gives an empty path one empty part, skipped below; after the last part `start` is
        // size + 1, which ends the loop.
        while (start <= path.size()) {
            const auto end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // From "a", "../b" gives "b", but "../../b" finds nothing left to take off and is
                // refused, even if later parts would lead back in.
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
