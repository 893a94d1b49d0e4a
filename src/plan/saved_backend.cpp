/*
 * Reads back what init left in a folder's Terraform data directory and reports how a run's backend
 * settings differ from it. Both readers treat a file that gives no usable content as if nothing
 * had been saved, so a damaged file ends in an empty result or "default", not an error. Saved
 * settings are flattened to dotted names, the form BackendSettings uses, so backend_drift can
 * compare the two maps key by key. Setting values pass through masked_setting before they enter a
 * drift text.
 */
#include "plan/saved_backend.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/files/capped_file.hpp"
#include "platform/files/file_system.hpp"
#include "text/secret_masking.hpp"
#include "text/strings.hpp"

namespace {

// The working directory's own files are small; anything larger is no file of Terraform's.
constexpr std::size_t kMaxSavedFile = std::size_t{1} << 20;

std::optional<std::string> small_file(const std::string& path) {
    auto text = platform::read_capped_file_at(AT_FDCWD, path, kMaxSavedFile);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Recursion joins the names: {"workspaces": {"name": "a"}} gives "workspaces.name" = "a". Numbers,
// bools and arrays are kept as their JSON text, so true becomes "true". An empty object, like a
// null, leaves no entry.
void flatten(const nlohmann::json& value, const std::string& key,
             std::map<std::string, std::string>& into) {
    if (value.is_null()) return;
    if (value.is_object()) {
        for (const auto& [name, inner] : value.items())
            flatten(inner, key.empty() ? name : key + "." + name, into);
        return;
    }
    into[key] = value.is_string() ? value.get<std::string>() : value.dump();
}

std::string shown(const std::string& key, const std::optional<std::string>& value) {
    return value ? masked_setting(key, *value) : std::string("(none)");
}

}  // namespace

std::optional<SavedBackend> read_saved_backend(const std::string& folder_path) {
    const std::optional<std::string> text =
        small_file(platform::join_path(terraform_data_dir(folder_path), "terraform.tfstate"));
    if (!text) return std::nullopt;
    // With exceptions turned off, text that does not parse gives a discarded value, which the
    // object test below turns away.
    const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto backend = document.find("backend");
    if (backend == document.end() || !backend->is_object()) return std::nullopt;
    const auto type = backend->find("type");
    if (type == backend->end() || !type->is_string() || type->get<std::string>().empty())
        return std::nullopt;
    SavedBackend saved{.type = type->get<std::string>(), .values = {}};
    if (const auto config = backend->find("config"); config != backend->end())
        flatten(*config, "", saved.values);
    return saved;
}

std::string selected_workspace(const std::string& folder_path) {
    const std::optional<std::string> text =
        small_file(platform::join_path(terraform_data_dir(folder_path), "environment"));
    if (!text) return "default";
    // The name is a view, so it is copied into a string before the text goes out of scope.
    const std::string_view name = trim(*text);
    return name.empty() ? std::string("default") : std::string(name);
}

BackendDrift backend_drift(const SavedBackend& saved, const BackendSettings& run) {
    BackendDrift drift;
    // Settings of two different backend types share no meaning, so they are not compared one by
    // one.
    if (saved.type != run.type) {
        drift.changed.push_back("type " + saved.type + " -> " + run.type);
        return drift;
    }
    for (const auto& [key, value] : saved.values) {
        const auto given = run.values.find(key);
        if (given != run.values.end()) {
            // A setting given as another kind of literal (a bool, a list) is compared by Terraform.
            if (given->second && *given->second != value)
                drift.changed.push_back(key + " " + shown(key, value) + " -> " +
                                        shown(key, given->second));
            continue;
        }
        // A saved setting outweighs the backend's environment variable: a different one is a
        // change, which only a new init without the saved setting makes.
        if (const auto from_environment = backend_environment_value(run.type, key)) {
            if (*from_environment != value)
                drift.changed.push_back(key + " " + shown(key, value) + " -> " +
                                        shown(key, from_environment));
            continue;
        }
        drift.unnamed.push_back(key + "=" + masked_setting(key, value));
    }
    // The first loop covered every saved key; this one adds those only the run has. A setting
    // saved as null was left out by flatten and so shows as "(none)" here.
    for (const auto& [key, value] : run.values) {
        if (value && saved.values.find(key) == saved.values.end())
            drift.changed.push_back(key + " (none) -> " + shown(key, value));
    }
    return drift;
}
