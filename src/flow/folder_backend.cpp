/*
 * Settles what backend and workspace a folder's Terraform commands get, and reports the
 * environment they are given. One function masks the backend settings, then logs and records them.
 * The other compares the backend this run names with the one saved in .terraform, which can refuse
 * the folder or ask for a reconfigure, and then decides on the workspace. A caller must look at
 * `refused` first, since the other fields are then left at their defaults.
 */
#include "flow/folder_backend.hpp"

#include <cstdlib>

#include "plan/folder_dependencies.hpp"
#include "plan/saved_backend.hpp"
#include "platform/terminal/logging.hpp"
#include "text/secret_masking.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// The backends whose workspaces TF_WORKSPACE does not simply name (a prefix or tags map them).
bool maps_workspaces(const std::string& type) {
    return type == "cloud" || type == "remote";
}

// Gives "no variables files" for an empty list, else the label, the joined values and, when known,
// their origin in brackets.
std::string listed(const char* what, const std::vector<std::string>& values,
                   const std::string& origin) {
    if (values.empty()) return std::string("no ") + what;
    return std::string(what) + " " + visible_text(join(values, ", ")) +
           (origin.empty() ? "" : " (" + origin + ")");
}

}  // namespace

void say_folder_environment(const TerraformFolder& folder, const FolderEnvironment& environment,
                            const RunSettings& settings, FolderRecord& record) {
    FolderRecord::Environment given{.backend_config = {},
                                    .backend_config_from = settings.origins.backend_configs,
                                    .vars_files = environment.var_files,
                                    .vars_files_from = settings.origins.tfvars_files,
                                    .workspace = settings.workspace,
                                    .workspace_from = settings.origins.workspace};
    // Masked here, before either use, because the log line and the record both take their values
    // from `given`.
    for (const std::string& value : environment.backend_configs)
        given.backend_config.push_back(masked_backend_config(value));
    // A run that names no environment logs as it always did: the line would say only "none".
    const bool names_one =
        !given.backend_config.empty() || !given.vars_files.empty() || !given.workspace_from.empty();
    if (names_one)
        platform::log_info(
            "Folder " + visible_text(folder.name) + " gets " +
            listed("backend configuration", given.backend_config, given.backend_config_from) +
            ", " + listed("variables files", given.vars_files, given.vars_files_from) +
            ", workspace " + visible_text(given.workspace) +
            (given.workspace_from.empty() ? "" : " (" + given.workspace_from + ")"));
    // Recorded even when no line was logged; the move has to come last, as the log line reads
    // `given`.
    record.environment = std::move(given);
}

FolderBackend settle_folder_backend(const TerraformFolder& folder,
                                    const FolderEnvironment& environment,
                                    const RunSettings& settings) {
    FolderBackend result;
    const std::string name = visible_text(folder.name);
    const BackendSettings run = run_backend_settings(folder, environment);
    // Without a backend block there is nothing to compare, so a saved backend is not even read.
    if (run.has_block) {
        if (const std::optional<SavedBackend> saved = read_saved_backend(folder.path)) {
            const BackendDrift drift = backend_drift(*saved, run);
            // Settings the run does not name outrank changed ones: the folder is refused at once,
            // and no reconfigure or workspace choice is made.
            if (!drift.unnamed.empty()) {
                platform::log_error(
                    "Cannot run terraform init in " + name +
                    ": its .terraform keeps backend settings that this run gives nowhere (" +
                    visible_text(join(drift.unnamed, ", ")) +
                    "); name the environment with --backend-config (or BACKEND_CONFIG, or "
                    "-backend-config in TF_CLI_ARGS_init), or remove " +
                    name + "/.terraform");
                result.refused = true;
                return result;
            }
            if (!drift.changed.empty()) {
                platform::log_warning("Backend of " + name +
                                      " differs from the one its .terraform keeps (" +
                                      visible_text(join(drift.changed, "; ")) +
                                      "): init runs with -reconfigure, and no state is copied");
                // No return here: a folder that needs a reconfigure still goes through the
                // workspace choice below.
                result.reconfigure = true;
            }
        }
    }
    // Terraform uses the local backend when the configuration has no backend block.
    const std::string type = run.has_block ? run.type : "local";
    // For these types no TF_WORKSPACE entry is added and no workspace check is asked for, though
    // `reconfigure` may already be set.
    if (maps_workspaces(type)) return result;
    const char* named = std::getenv("TF_WORKSPACE");
    // A TF_WORKSPACE that is set but empty counts as naming no workspace.
    const bool run_names_one = named != nullptr && *named != '\0';
    const std::string selected = selected_workspace(folder.path);
    // For example, with TF_WORKSPACE unset and "staging" selected in .terraform, the commands get
    // TF_WORKSPACE=default, which overrides the saved selection without changing it.
    if (!run_names_one && selected != "default") {
        platform::log_warning("Workspace of " + name + ": its .terraform selects \"" +
                              visible_text(selected) +
                              "\", and this run names none (TF_WORKSPACE is not set): Terraform "
                              "is told to use \"default\"");
        result.environment.emplace_back("TF_WORKSPACE=default");
    }
    result.check_workspace = settings.workspace != "default";
    return result;
}
