#include "app.hpp"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "config.hpp"
#include "folder_choice.hpp"
#include "platform/console.hpp"
#include "platform/dialog.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "runner.hpp"
#include "settings.hpp"
#include "url_masking.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// Steps 12 to 16: sync, discovery, selection, the run flow. Returns the exit status.
int run_guarded(TerraformRunner& runner, const ParsedOptions& options) {
    const std::optional<std::string> commit_before = commit_before_sync(runner, options);
    if (runner.is_repo_cloned()) {
        platform::log_info("Repository already exists, pulling updates...");
        if (!runner.pull_repository()) {
            platform::log_error("Failed to pull repository updates");
            return kFailure;
        }
        platform::log_info("Repository updated successfully");
    } else if (!runner.clone_repository()) {
        platform::log_error("Failed to clone repository");
        return kFailure;
    }

    const std::vector<TerraformFolder> folders = runner.find_terraform_subfolders();
    if (folders.empty()) {
        platform::log_error("No Terraform folders found in repository");
        return kFailure;
    }

    std::vector<int> selection;
    if (options.folder_indexes) {
        const int index = *options.folder_indexes;
        if (index < 0 || static_cast<std::size_t>(index) >= folders.size()) {
            platform::log_error("Invalid folder index. Valid range: 0-" +
                                std::to_string(folders.size() - 1));
            return kFailure;
        }
        platform::log_info("Running folder " + std::to_string(index) + ": " +
                           folders[static_cast<std::size_t>(index)].name);
        selection = {index};
    } else if (chooses_by_options(options)) {
        OptionChoice chosen = choose_by_options(runner, options, folders, commit_before);
        if (chosen.stop_status) return *chosen.stop_status;
        selection = std::move(chosen.indexes);
    } else if (options.show_folders) {
        for (std::size_t i = 0; i < folders.size(); ++i) selection.push_back(static_cast<int>(i));
    } else {
        FolderSelection chosen = runner.display_menu_dialog(folders);
        if (!chosen) {
            platform::log_info("Operation cancelled by user");
            return kSuccess;
        }
        selection = std::move(*chosen);
    }

    if (options.show_folders) {
        print_folders(folders, selection);
        return kSuccess;
    }

    runner.remember_chosen_from(folders);
    if (runner.run_selected_folder(selection, options.plan_only, options.apply, options.destroy,
                                   options.vars_file, options.auto_approve)) {
        platform::log_info("Terraform flow completed successfully");
        return kSuccess;
    }
    platform::log_error("Terraform flow failed");
    return kFailure;
}

int run_region(TerraformRunner& runner, const ParsedOptions& options) {
    int status = kFailure;
    try {
        status = run_guarded(runner, options);
    } catch (const platform::Interrupted&) {
        platform::log_info("Operation cancelled by user");
        status = kFailure;
    } catch (const std::exception& error) {
        platform::log_error(std::string("Unexpected error: ") + error.what());
        status = kFailure;
    }
    if (options.cleanup) {
        // A Ctrl-C already handled above must not stop the removal it asked for.
        platform::clear_interrupt();
        try {
            runner.cleanup();
        } catch (const platform::Interrupted&) {
            platform::log_info("Cleanup interrupted; the rest of the workspace stays in place");
        }
    }
    return status;
}

int run_front_end(int argc, char** argv) {
    // 1. Start-up: the notice comes before logging exists.
    const std::string notice = platform::detect_dialog_availability();
    if (!notice.empty()) platform::write_line(notice);
    platform::setup_logging();

    // 2. Command line.
    const CommandLine command_line =
        parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (command_line.outcome == CommandLine::Outcome::kHelp) {
        platform::write_out(command_line.text);
        return kSuccess;
    }
    if (command_line.outcome == CommandLine::Outcome::kUsageError) {
        std::fputs(command_line.text.c_str(), stderr);
        return kUsage;
    }
    const ParsedOptions& options = command_line.options;

    // 3 to 5. Sample file and option conflicts.
    if (options.create_env) {
        if (create_sample_env_file()) return kSuccess;
        platform::log_info(".env file already exists");
        return kFailure;
    }
    if (options.destroy && options.apply) {
        platform::log_error("Cannot specify both --apply and --destroy");
        return kFailure;
    }
    if (options.destroy && options.plan_only) {
        platform::log_error("Cannot specify --destroy with --plan-only");
        return kFailure;
    }

    // 6 to 9. Settings.
    const ResolvedSettings settings = resolve_settings(options, load_config_from_env());
    if (settings.repo_url.empty()) {
        platform::log_error(
            "Repository URL must be specified via .env file or --repo-url argument");
        return kFailure;
    }
    platform::log_info("Using repository: " + mask_url_secret(settings.repo_url));
    platform::log_info("Using branch: " + settings.branch);

    // 10 and 11. The runner, then the guarded region, where Ctrl-C becomes Interrupted.
    TerraformRunner runner(settings.repo_url, settings.working_dir, settings.branch);
    platform::install_interrupt_handler();
    // Another run's workspace is not ours to sync, run in or clean up.
    if (!runner.lock_working_dir()) return kFailure;
    return run_region(runner, options);
}

}  // namespace

int run_app(int argc, char** argv) {
    // A child that stops reading must not kill us with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    try {
        return run_front_end(argc, argv);
    } catch (const std::exception& error) {
        // Failures before the guarded region: reading .env, writing the sample file.
        std::fprintf(stderr, "tfrunner: %s\n", error.what());
        return kFailure;
    }
}
