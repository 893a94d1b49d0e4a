#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/hcl/item_tree.hpp"

// A directory's configuration as Terraform's loader reads it: its `*.tf` and `*.tf.json`
// files, hidden files and editor backups skipped, the primary files first and then the override
// files (`override.tf`, `*_override.tf` and their JSON forms), each group in lexical order of
// file name, both syntaxes together, each override merged into what came before it.

// Configuration files, variables files and module files: anything larger is not read.
inline constexpr std::size_t kMaxConfigurationFileBytes = std::size_t{16} << 20;
inline constexpr const char* kMaxConfigurationFileText = "16 MiB";

// The text of a regular file; empty for anything else (a FIFO never blocks); nothing when it
// is larger than kMaxConfigurationFileBytes.
std::optional<std::string> read_configuration_text(const std::string& path);
// The same, `path` taken relative to the open directory `dir_fd` (AT_FDCWD: the current one).
std::optional<std::string> read_configuration_text_at(int dir_fd, const std::string& path);

// Names Terraform's loader passes over: hidden files, and editors' backups ("name~", "#name#").
bool is_ignored_file(std::string_view name);
// A name Terraform reads as configuration: `*.tf` or `*.tf.json`, not ignored.
bool is_configuration_file(std::string_view name);
// `override.tf`, `NAME_override.tf` and their `.tf.json` forms.
bool is_override_file(std::string_view name);

// The names among `names` that Terraform reads as configuration, in the order it merges them.
std::vector<std::string> configuration_order(std::vector<std::string> names);

struct Configuration {
    // The primary files read, in order, the override files merged into them (see
    // hcl/override_merge.hpp).
    std::vector<hcl::Body> files;
    // The names of the files left unread because of their size, in order.
    std::vector<std::string> too_large;
};

// `directory`'s configuration files among `names` (bare names, in any order; others are left
// alone), read and merged.
Configuration read_configuration(const std::string& directory,
                                 const std::vector<std::string>& names);
// The same, the files opened from `dir_fd`, the directory's open descriptor (-1: by path).
Configuration read_configuration_at(int dir_fd, const std::string& directory,
                                    const std::vector<std::string>& names);
