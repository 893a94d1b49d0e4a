/*
 * Keeps one list of NAME=value entries per thread: a scope copies the list, merges its own entries
 * into it and puts the copy back when it ends, while terraform_environment lends out the live
 * list.
 */
#include "steps/terraform_environment.hpp"

#include <algorithm>
#include <string_view>

namespace {

thread_local std::vector<std::string> t_entries;

std::string_view name_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

void set_environment_entry(std::vector<std::string>& entries, const std::string& entry) {
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const std::string& other) {
        return name_of(other) == name_of(entry);
    });
    if (same == entries.end()) {
        entries.push_back(entry);
    } else {
        *same = entry;
    }
}

TerraformEnvironmentScope::TerraformEnvironmentScope(const std::vector<std::string>& entries)
    : _outer(t_entries) {
    for (const std::string& entry : entries) set_environment_entry(t_entries, entry);
}

TerraformEnvironmentScope::~TerraformEnvironmentScope() {
    // The whole list goes back, so nested scopes must end in reverse order.
    t_entries = std::move(_outer);
}

const std::vector<std::string>& terraform_environment() {
    return t_entries;
}
