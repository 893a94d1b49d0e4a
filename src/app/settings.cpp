#include "app/settings.hpp"

#ifndef TFRUNNER_DEFAULT_REPO_URL
#define TFRUNNER_DEFAULT_REPO_URL ""
#endif

#include <filesystem>
#include <system_error>

namespace {

std::string first_given(const std::optional<std::string>& option,
                        const std::optional<std::string>& environment,
                        const std::string& fallback) {
    if (option && !option->empty()) return *option;
    if (environment && !environment->empty()) return *environment;
    return fallback;
}

// The repeatable option's values when given, else the environment's single value.
std::vector<std::string> all_given(const std::vector<std::string>& option,
                                   const std::optional<std::string>& environment) {
    // One option value is enough to set the environment's aside: the two sources are never joined.
    if (!option.empty()) return option;
    if (environment && !environment->empty()) return {*environment};
    return {};
}

// "--tfvars" when the option gave the values, else "TFVARS from .env" (or "... from the
// environment") when the variable did; empty when neither.
std::string origin(const char* option_name, const std::vector<std::string>& option,
                   const std::string& variable, const std::optional<std::string>& value,
                   const EnvConfig& config) {
    if (!option.empty()) return option_name;
    if (!value || value->empty()) return {};
    const auto found = config.origins.find(variable);
    return variable + " from " +
           (found == config.origins.end() ? "the environment" : found->second);
}

// A repository address that is a relative path ("." or "../infra") is a local path: made
// absolute here, before git sees it, since git clones from the directory it runs in (and
// "." would name its destination too).
std::string local_path_made_absolute(std::string url) {
    const bool relative =
        url == "." || url == ".." || url.starts_with("./") || url.starts_with("../");
    if (!relative) return url;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(url, error);
    if (error) return url;
    std::string made = absolute.lexically_normal().string();
    while (made.size() > 1 && made.back() == '/') made.pop_back();  // "dir/." names dir
    return made;
}

}  // namespace

std::string default_repo_url() {
    return TFRUNNER_DEFAULT_REPO_URL;
}

ResolvedSettings resolve_settings(const ParsedOptions& options, const EnvConfig& config) {
    return {
        .repo_url = local_path_made_absolute(
            first_given(options.repo_url, config.repo_url, default_repo_url())),
        .branch = first_given(options.branch, config.branch, kDefaultBranch),
        .working_dir = first_given(options.working_dir, config.working_dir, kDefaultWorkingDir),
        .backend_configs = all_given(options.backend_configs, config.backend_config),
        .tfvars_files = all_given(options.tfvars_files, config.tfvars),
        .workspace = first_given(std::nullopt, config.workspace, "default"),
        .create_workspace = options.create_workspace || config.create_workspace,
        .backend_configs_from = origin("--backend-config", options.backend_configs,
                                       "BACKEND_CONFIG", config.backend_config, config),
        .tfvars_files_from =
            origin("--tfvars", options.tfvars_files, "TFVARS", config.tfvars, config),
        .workspace_from = origin("", {}, "TF_WORKSPACE", config.workspace, config),
    };
}
