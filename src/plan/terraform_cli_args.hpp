#pragma once

#include <string>
#include <string_view>
#include <vector>

// Arguments that reach Terraform through TF_CLI_ARGS and TF_CLI_ARGS_<command>, which it
// splits as a shell would (quotes and backslashes, no expansion) and puts before the
// command line's own.

// `text` split into words; an unclosed quote ends at the text's end.
std::vector<std::string> split_cli_args(std::string_view text);

// The values of every `-name=VALUE`, `-name VALUE` (or with "--") among `args`, in order.
std::vector<std::string> flag_values(const std::vector<std::string>& args, std::string_view name);

// The arguments Terraform's `command` takes from the environment: TF_CLI_ARGS, then
// TF_CLI_ARGS_<command>.
std::vector<std::string> environment_cli_args(std::string_view command);
