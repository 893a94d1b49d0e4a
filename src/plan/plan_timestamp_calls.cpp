/*
 * Looks through a folder's configuration for a plantimestamp() call and names the place of the
 * first one. The search goes file by file in the order read_configuration gives, down through
 * nested blocks and the parts of each expression, and stops at the first hit.
 */
#include "plan/plan_timestamp_calls.hpp"

#include <vector>

#include "plan/configuration_files.hpp"
#include "plan/hcl/item_tree.hpp"
#include "platform/files/directory_entries.hpp"

namespace {

bool calls_plan_timestamp(const hcl::Expression& expression) {
    // The expression's own head comes first, then its parts, so a call inside a tuple or an object
    // is found through `values`.
    if (expression.calls && expression.head == "plantimestamp") return true;
    for (const hcl::Expression& part : expression.values)
        if (calls_plan_timestamp(part)) return true;
    return false;
}

bool body_calls(const hcl::Body& body) {
    for (const hcl::Item& item : body.items) {
        if (item.is_block ? body_calls(item.body) : calls_plan_timestamp(item.value)) return true;
    }
    return false;
}

// "resource" TYPE NAME is TYPE.NAME, "data" TYPE NAME data.TYPE.NAME, a block with one label
// KIND.LABEL, any other its kind.
std::string address_of(const hcl::Item& block) {
    if (block.name == "resource" && block.labels.size() == 2)
        return block.labels[0] + "." + block.labels[1];
    if (block.labels.empty()) return block.name;
    std::string address = block.name;
    for (const std::string& label : block.labels) address += "." + label;
    return address;
}

}  // namespace

std::optional<std::string> plan_timestamp_address(const std::string& folder_path) {
    // A folder that cannot be listed is handled as one with no entries.
    const std::vector<std::string> names =
        platform::entry_names(folder_path).value_or(std::vector<std::string>{});
    const Configuration configuration = read_configuration(folder_path, names);
    for (const hcl::Body& file : configuration.files) {
        for (const hcl::Item& item : file.items) {
            // However deep the call sits, the answer is the address of the top-level block around
            // it; an attribute outside any block answers with its name.
            if (item.is_block ? body_calls(item.body) : calls_plan_timestamp(item.value))
                return item.is_block ? address_of(item) : item.name;
        }
    }
    return std::nullopt;
}
