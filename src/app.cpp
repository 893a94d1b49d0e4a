#include "app.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "config.hpp"
#include "folder_choice.hpp"
#include "json_report.hpp"
#include "platform/console.hpp"
#include "platform/dialog.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "platform/visible_text.hpp"
#include "run_summary.hpp"
#include "runner.hpp"
#include "settings.hpp"
#include "url_masking.hpp"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// The run summary goes before the final log line, after runs of two or more folders.
void write_summary(const RunReport& report) {
    if (report.folders.size() >= 2) platform::write_out(summary_table(report));
}

// Steps 12 to 16: sync, discovery, selection, the run flow. Returns the exit status.
int run_guarded(TerraformRunner& runner, const ParsedOptions& options, RunReport& report) {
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
    } else {
        start_changed_base(runner, options);
    }

    const std::vector<TerraformFolder> folders = runner.find_terraform_subfolders();
    if (folders.empty()) {
        platform::log_error("No Terraform folders found in repository");
        return kFailure;
    }

    std::vector<int> selection;
    std::optional<std::string> changed_head;
    if (options.folder_indexes) {
        const int index = *options.folder_indexes;
        if (index < 0 || static_cast<std::size_t>(index) >= folders.size()) {
            platform::log_error("Invalid folder index. Valid range: 0-" +
                                std::to_string(folders.size() - 1));
            return kFailure;
        }
        platform::log_info("Running folder " + std::to_string(index) + ": " +
                           platform::visible_text(folders[static_cast<std::size_t>(index)].name));
        selection = {index};
    } else if (chooses_by_options(options)) {
        OptionChoice chosen = choose_by_options(runner, options, folders, commit_before);
        if (chosen.stop_status) return *chosen.stop_status;
        selection = std::move(chosen.indexes);
        changed_head = std::move(chosen.changed_head);
    } else if (options.show_folders) {
        for (std::size_t i = 0; i < folders.size(); ++i) selection.push_back(static_cast<int>(i));
    } else {
        FolderSelection chosen = runner.display_menu_dialog(folders);
        if (!chosen) {
            report.result = "cancelled";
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
    runner.record_run_into(report);
    const bool succeeded =
        runner.run_selected_folder(selection, options.plan_only, options.apply, options.destroy,
                                   options.vars_file, options.auto_approve, options.confirm);
    if (changed_head && succeeded) settle_changed_base(runner, *changed_head, report);
    write_summary(report);
    if (succeeded) {
        platform::log_info("Terraform flow completed successfully");
        return kSuccess;
    }
    platform::log_error("Terraform flow failed");
    return kFailure;
}

int run_region(TerraformRunner& runner, const ParsedOptions& options, RunReport& report) {
    int status = kFailure;
    try {
        status = run_guarded(runner, options, report);
    } catch (const platform::Interrupted&) {
        report.result = "cancelled";
        write_summary(report);
        platform::log_info("Operation cancelled by user");
        status = kFailure;
    } catch (const std::exception& error) {
        write_summary(report);
        platform::log_error("Unexpected error: " + platform::visible_text(error.what()));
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

int run_checked_options(const ParsedOptions& options, RunReport& report);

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

    // 3. The sample file: no other option is looked at.
    if (options.create_env) {
        if (create_sample_env_file()) return kSuccess;
        platform::log_info(".env file already exists");
        return kFailure;
    }
    if (options.json_report) {
        try {
            check_json_report_path(*options.json_report);
        } catch (const std::exception& error) {
            platform::log_error(std::string("Cannot write the JSON report: ") + error.what());
            return kUsage;
        }
    }
    RunReport report;
    int status = run_checked_options(options, report);
    if (options.json_report) {
        report.ended = std::chrono::system_clock::now();
        if (report.result.empty()) report.result = status == kSuccess ? "succeeded" : "failed";
        try {
            write_json_report(*options.json_report, report);
        } catch (const std::exception& error) {
            platform::log_error(std::string("Cannot write the JSON report: ") + error.what());
            status = kFailure;
        }
    }
    return status;
}

// Steps 4 to 18, once the options are known.
int run_checked_options(const ParsedOptions& options, RunReport& report) {
    if (options.destroy && options.apply) {
        platform::log_error("Cannot specify both --apply and --destroy");
        return kFailure;
    }
    if (options.destroy && options.plan_only) {
        platform::log_error("Cannot specify --destroy with --plan-only");
        return kFailure;
    }

    // The question before each apply needs someone to answer it; find out before any git work.
    if (options.confirm && !options.plan_only && isatty(STDIN_FILENO) == 0) {
        platform::log_error(
            "--confirm needs a terminal on standard input to ask before each apply");
        return kUsage;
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
    // The interrupts are blocked here, before any thread exists, so that every thread inherits
    // that, and are let in only where a blocking call waits. Before this, they end the process.
    TerraformRunner runner(settings.repo_url, settings.working_dir, settings.branch);
    platform::install_interrupt_handler();
    // Another run's workspace is not ours to sync, run in or clean up.
    if (!runner.lock_working_dir()) return kFailure;
    runner.set_jobs(options.jobs);
    return run_region(runner, options, report);
}

}  // namespace

int run_app(int argc, char** argv) {
    // A child that stops reading what it is fed must not kill us with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    try {
        return run_front_end(argc, argv);
    } catch (const std::exception& error) {
        // Failures before the guarded region: reading .env, writing the sample file.
        std::fprintf(stderr, "tfrunner: %s\n", error.what());
        return kFailure;
    }
}
