/*
 * Turns a directory's file names into one merged configuration. The names are filtered and ordered
 * first; each file is then read under the size cap, parsed by its syntax, and either appended or,
 * for an override, merged into the bodies gathered so far. The order is therefore essential: an
 * override can only change primary files that were read before it.
 */
#include "plan/configuration_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "plan/hcl/override_merge.hpp"
#include "plan/hcl/tf_json.hpp"
#include "platform/files/capped_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"

namespace {

// The name without ".tf" or ".tf.json"; nothing for any other name.
std::optional<std::string_view> stem(std::string_view name) {
    // The two suffixes cannot both match, so the order of the tests does not matter:
    // "a_override.tf.json" ends in ".json" and loses 8 characters, leaving "a_override".
    if (name.ends_with(".tf")) return name.substr(0, name.size() - 3);
    if (name.ends_with(".tf.json")) return name.substr(0, name.size() - 8);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_configuration_text(const std::string& path) {
    return read_configuration_text_at(AT_FDCWD, path);
}

std::optional<std::string> read_configuration_text_at(int dir_fd, const std::string& path) {
    auto text = platform::read_capped_file_at(dir_fd, path, kMaxConfigurationFileBytes);
    if (text) return std::move(*text);
    // What cannot be read as a file reads as an empty one; only the size is named.
    if (text.error().kind == platform::CappedReadError::Kind::kTooLarge) return std::nullopt;
    return std::string();
}

bool is_ignored_file(std::string_view name) {
    return name.starts_with(".") || name.ends_with("~") ||
           (name.starts_with("#") && name.ends_with("#"));
}

bool is_configuration_file(std::string_view name) {
    return stem(name) && !is_ignored_file(name);
}

bool is_override_file(std::string_view name) {
    // Ignored names are not ruled out here: ".x_override.tf" counts as an override, so callers
    // filter first, as configuration_order does.
    const std::optional<std::string_view> base = stem(name);
    return base && (*base == "override" || base->ends_with("_override"));
}

std::vector<std::string> configuration_order(std::vector<std::string> names) {
    std::erase_if(names,
                  [](const std::string& name) { return !stem(name) || is_ignored_file(name); });
    // Byte order, as Terraform lists a directory; the primary files before the overrides.
    std::sort(names.begin(), names.end());
    // The partition must be stable to keep the byte order within each group: b.tf, a_override.tf
    // and a.tf come out as a.tf, b.tf, a_override.tf.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return !is_override_file(name); });
    return names;
}

Configuration read_configuration(const std::string& directory,
                                 const std::vector<std::string>& names) {
    // Each file opened from the directory's own descriptor, not by a path walked again.
    const platform::UniqueFd dir_fd(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // When the directory cannot be opened, -1 makes the reader fall back to joined paths.
    return read_configuration_at(dir_fd.valid() ? dir_fd.get() : -1, directory, names);
}

Configuration read_configuration_at(int dir_fd, const std::string& directory,
                                    const std::vector<std::string>& names) {
    Configuration configuration;
    for (const std::string& name : configuration_order(names)) {
        const std::optional<std::string> text =
            dir_fd >= 0 ? read_configuration_text_at(dir_fd, name)
                        : read_configuration_text(platform::join_path(directory, name));
        if (!text) {
            // One oversized file does not stop the reading; its name is kept for the caller and
            // the remaining files are still merged.
            configuration.too_large.push_back(name);
            continue;
        }
        // Testing for ".json" is enough, since configuration_order let through only ".tf" and
        // ".tf.json" names.
        hcl::Body file =
            name.ends_with(".json") ? hcl::read_tf_json(*text) : hcl::read_items(*text);
        if (is_override_file(name)) {
            hcl::merge_override(configuration.files, file);
        } else {
            configuration.files.push_back(std::move(file));
        }
    }
    return configuration;
}
