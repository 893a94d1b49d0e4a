#include "app/settings.hpp"

#ifndef TFRUNNER_DEFAULT_REPO_URL
#define TFRUNNER_DEFAULT_REPO_URL ""
#endif

namespace {

std::string first_given(const std::optional<std::string>& option,
                        const std::optional<std::string>& environment,
                        const std::string& fallback) {
    if (option && !option->empty()) return *option;
    if (environment && !environment->empty()) return *environment;
    return fallback;
}

}  // namespace

std::string default_repo_url() {
    return TFRUNNER_DEFAULT_REPO_URL;
}

ResolvedSettings resolve_settings(const ParsedOptions& options, const EnvConfig& config) {
    return {
        first_given(options.repo_url, config.repo_url, default_repo_url()),
        first_given(options.branch, config.branch, kDefaultBranch),
        first_given(options.working_dir, config.working_dir, kDefaultWorkingDir),
    };
}
