/*
 * Turns one run's settings back into a tfrunner argument list, with the action first.
 */
#include "pipeline/pipeline_request.hpp"

std::vector<std::string> carried_arguments(const CarriedSettings& settings) {
    // tf_workspace gets no argument here; the GitLab pipeline passes it as the TF_WORKSPACE
    // variable.
    std::vector<std::string> arguments{settings.action};
    if (settings.vars_file) arguments.insert(arguments.end(), {"--vars-file", *settings.vars_file});
    if (settings.auto_approve) arguments.emplace_back("--auto-approve");
    if (settings.json_report)
        arguments.insert(arguments.end(), {"--json-report", *settings.json_report});
    // The flag is repeated for each value: a and b give --backend-config a --backend-config b.
    for (const std::string& value : settings.backend_configs)
        arguments.insert(arguments.end(), {"--backend-config", value});
    for (const std::string& file : settings.tfvars_files)
        arguments.insert(arguments.end(), {"--tfvars", file});
    if (settings.create_workspace) arguments.emplace_back("--create-workspace");
    return arguments;
}
