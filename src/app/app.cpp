#include "app/app.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "app/build_info.hpp"
#include "app/command_line.hpp"
#include "app/config.hpp"
#include "app/exit_status.hpp"
#include "app/options.hpp"
#include "app/pipeline_command.hpp"
#include "app/settings.hpp"
#include "changes/digest_reports.hpp"
#include "changes/digest_text.hpp"
#include "model/environment_files.hpp"
#include "model/error.hpp"
#include "model/run_config.hpp"
#include "model/terraform_settings.hpp"
#include "plan/folder_dependencies.hpp"
#include "platform/files/atomic_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/colour_choice.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_stream.hpp"
#include "report/json_report.hpp"
#include "report/plan_digest.hpp"
#include "report/review_digest.hpp"
#include "report/run_digest.hpp"
#include "report/run_summary.hpp"
#include "runner/runner.hpp"
#include "selection/folder_choice.hpp"
#include "text/secret_masking.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "ui/dialog.hpp"
#include "workspace/git_changes.hpp"
#include "workspace/local_state.hpp"
#include "workspace/pinned_commit.hpp"
#include "workspace/url_masking.hpp"

namespace {

// "tfrunner 0.1.0", and the commit when the binary was built from a Git checkout.
std::string version_text() {
    std::string text = "tfrunner " + std::string(tfrunner_version());
    if (!tfrunner_commit().empty()) text += " (commit " + std::string(tfrunner_commit()) + ")";
    return text;
}

// The action flags as the run flow takes them; nothing when the action menu is to ask.
std::optional<Action> requested_action(const ParsedOptions& options) {
    if (options.plan_only) return Action::kPlanOnly;
    if (options.destroy) return Action::kDestroy;
    if (options.apply) return Action::kApply;
    return std::nullopt;
}

// The run summary goes before the final log line, after runs of two or more folders. A
// reviewed run's digest of every plan comes first, whatever the number of folders, unless a
// reviewed apply or destroy already showed it where the operator decided (its screen names the
// run's digest): once is enough.
void write_summary(const RunReport& report, bool colour_wanted) {
    const bool plans_read = std::any_of(report.folders.begin(), report.folders.end(),
                                        [](const FolderRecord& f) { return f.plan.has_value(); });
    const bool shown_at_question =
        report.review_digest && (report.action == "apply" || report.action == "destroy");
    if (report.fingerprint_key && !report.folders.empty() && !shown_at_question &&
        (plans_read || report.action == "plan_only" || report.action == "none")) {
        platform::write_out(changes::digest_text(plan_digest(report),
                                                 app::OptionParser::help_width(), colour_wanted));
    }
    if (report.folders.size() >= 2) platform::write_out(summary_table(report) + run_digest(report));
}

// The reviewed plans' digest as Markdown and as GitLab's report, on every way out, as the
// JSON report is. False when one cannot be written (said).
bool write_digest_files(const ParsedOptions& options, const RunReport& report) {
    if (!options.markdown && !options.gitlab_report) return true;
    const changes::Digest digest = plan_digest(report);
    bool written = true;
    const auto write = [&](const std::optional<std::string>& path, std::string_view what,
                           const std::function<std::string()>& text) {
        if (!path) return;
        try {
            write_report_file(*path, text());
        } catch (const std::exception& error) {
            platform::log_error("Cannot write the " + std::string(what) + ": " + error.what());
            written = false;
        }
    };
    write(options.markdown, "Markdown digest", [&] { return changes::markdown_digest(digest); });
    write(options.gitlab_report, "GitLab report", [&] { return changes::gitlab_report(digest); });
    return written;
}

// Names the folders whose plans have changes; whether there was any.
bool report_drift(const RunReport& report) {
    std::string names;
    int count = 0;
    for (const FolderRecord& folder : report.folders) {
        if (!folder.drifted) continue;
        names += (count++ == 0 ? "" : ", ") + visible_text(folder.name);
    }
    if (count == 0) {
        platform::log_info("No changes in any folder's plan");
        return false;
    }
    platform::log_info("Changes in " + std::to_string(count) +
                       (count == 1 ? " folder's plan: " : " folders' plans: ") + names);
    return true;
}

// What the folders' dependencies are read with: the run's values, as the run flow reads them.
DependencyInputs dependency_inputs(const ParsedOptions& options, const ResolvedSettings& settings,
                                   const std::string& repo_dir) {
    return {.vars_file = options.vars_file,
            .files = {.backend_configs = settings.backend_configs,
                      .tfvars_files = settings.tfvars_files,
                      .clone_root = repo_dir},
            .workspace = settings.workspace};
}

// --show-folders, and with --json-report the listing as JSON too, from one reading of the
// folders' dependencies.
int show_folders(const std::vector<TerraformFolder>& folders, const std::vector<int>& selection,
                 const ParsedOptions& options, const DependencyInputs& inputs) {
    std::vector<std::string> paths;
    paths.reserve(selection.size());
    for (const int index : selection)
        paths.push_back(folders[static_cast<std::size_t>(index)].path);
    if (const std::optional<std::string> missing = file_found_nowhere(inputs.files, paths)) {
        platform::log_error(*missing);
        return kFailure;
    }
    const FolderDependencies dependencies = find_folder_dependencies(folders, inputs);
    if (!print_folders(
            folders, selection, dependencies,
            {.include_dependencies = options.include_dependencies, .reverse = options.destroy},
            inputs.files))
        return kFailure;
    if (options.json_report && !write_folder_listing(folders, dependencies, selection, options))
        return kFailure;
    return kSuccess;
}

// --commit: the checkout must be at it, or our clone is moved to it. False after the ERROR.
bool settle_commit(const TerraformRunner& runner, const std::string& commit) {
    const auto pinned = runner.runs_checkout
                            ? check_checkout_at(runner.repo_dir, commit)
                            : check_out_commit(runner.repo_dir, runner.branch, commit);
    if (!pinned) {
        platform::log_error(pinned.error().message);
        return false;
    }
    platform::log_info("Using commit: " + *pinned);
    return true;
}

// Byte order of the names, whatever the file system listed: a generated pipeline is the same
// on every machine.
std::vector<TerraformFolder> in_name_order(std::vector<TerraformFolder> folders) {
    std::sort(folders.begin(), folders.end(),
              [](const TerraformFolder& a, const TerraformFolder& b) { return a.name < b.name; });
    return folders;
}

// The clone as the run reads it: the engine's checkout as it stands, the clone another run
// owns as that run left it, or ours pulled or cloned. False after the ERROR.
bool bring_clone_up_to_date(TerraformRunner& runner, const FolderChoiceOptions& choosing,
                            bool without_sync) {
    if (runner.runs_checkout) {
        // The engine's checkout is used as it stands: never cloned, pulled or moved.
        try {
            platform::check_enterable_directory(runner.repo_dir);
        } catch (const std::system_error& error) {
            platform::log_error(std::string("Cannot use the checkout: ") +
                                visible_text(error.what()));
            return false;
        }
    } else if (without_sync) {
        // Another run owns the clone; it is read as that run left it.
    } else if (runner.is_repo_cloned()) {
        platform::log_info("Repository already exists, pulling updates...");
        if (!runner.pull_repository()) {
            platform::log_error("Failed to pull repository updates");
            return false;
        }
        platform::log_info("Repository updated successfully");
    } else if (!runner.clone_repository()) {
        platform::log_error("Failed to clone repository");
        return false;
    } else {
        start_changed_base(runner.repo_dir, choosing);
    }
    return true;
}

// What the run flow is asked to do for the folders chosen.
RunRequest run_request(const ParsedOptions& options, const ResolvedSettings& settings,
                       const std::vector<TerraformFolder>& folders, std::vector<int> selection,
                       std::optional<changes::DigestKey> digest_key) {
    std::vector<std::string> chosen_from;
    chosen_from.reserve(folders.size());
    for (const TerraformFolder& folder : folders) chosen_from.push_back(folder.name);
    return {.folder_indexes = std::move(selection),
            .chosen_from = std::move(chosen_from),
            .action = requested_action(options),
            .vars_file = options.vars_file,
            .auto_approve = options.auto_approve,
            .confirm = options.confirm,
            .review = options.review,
            .approve_digest = options.approve_digest,
            .digest_key = std::move(digest_key),
            .jobs = options.jobs,
            .include_dependencies = options.include_dependencies,
            .backend_configs = settings.backend_configs,
            .tfvars_files = settings.tfvars_files,
            .workspace = settings.workspace,
            .create_workspace = settings.create_workspace,
            .origins = {.backend_configs = settings.backend_configs_from,
                        .tfvars_files = settings.tfvars_files_from,
                        .workspace = settings.workspace_from}};
}

// Sync, discovery, selection, the run flow. Returns the exit status.
int sync_choose_and_run(TerraformRunner& runner, const ParsedOptions& options,
                        const ResolvedSettings& settings, RunReport& report, bool without_sync) {
    const FolderChoiceOptions choosing{.select = options.select,
                                       .changed = options.changed,
                                       .changed_since = options.changed_since,
                                       .exact = options.select_exact,
                                       .environment = {.backend_configs = settings.backend_configs,
                                                       .tfvars_files = settings.tfvars_files,
                                                       .clone_root = runner.repo_dir}};
    const std::optional<std::string> commit_before = commit_before_sync(runner.repo_dir, choosing);
    if (!bring_clone_up_to_date(runner, choosing, without_sync)) return kFailure;

    if (options.commit && !settle_commit(runner, *options.commit)) return kFailure;
    // A plain listing shows no commit: it starts no git for one.
    const bool plain_listing = options.show_folders && !options.json_report && !options.pipeline;
    if (!plain_listing) report.commit = current_commit(runner.repo_dir);
    const std::vector<TerraformFolder> folders =
        options.pipeline ? in_name_order(runner.find_terraform_subfolders())
                         : runner.find_terraform_subfolders();
    if (folders.empty()) {
        platform::log_error("No Terraform folders found in repository");
        return kFailure;
    }
    // The listing and the pipeline read the folders' dependencies here, once; a run reads them
    // in its flow, where the folders are listed afresh.
    const DependencyInputs inputs = dependency_inputs(options, settings, runner.repo_dir);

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
                           visible_text(folders[static_cast<std::size_t>(index)].name));
        selection = {index};
    } else if (chooses_by_options(choosing)) {
        OptionChoice chosen = choose_by_options(runner.repo_dir, choosing, folders, commit_before);
        // Nothing chosen is a pipeline too: one that says so.
        if (options.pipeline && chosen.stop == ChoiceStop::kNothingToRun)
            return print_pipeline(folders, find_folder_dependencies(folders, inputs), {}, options,
                                  {settings.branch, report.commit});
        if (chosen.stop) return *chosen.stop == ChoiceStop::kNothingToRun ? kSuccess : kFailure;
        selection = std::move(chosen.indexes);
        changed_head = std::move(chosen.changed_head);
    } else if (options.show_folders || options.pipeline) {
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

    if (options.pipeline)
        return print_pipeline(folders, find_folder_dependencies(folders, inputs), selection,
                              options, {settings.branch, report.commit});
    if (options.show_folders) return show_folders(folders, selection, options, inputs);

    // A reviewed run's fingerprints: checked before the run began, so it is there.
    std::optional<changes::DigestKey> digest_key;
    if (options.review) {
        auto key = changes::DigestKey::from_environment();
        if (!key) {
            platform::log_error(key.error());
            return kFailure;
        }
        digest_key = std::move(*key);
        report.fingerprint_key = std::string(digest_key->origin_word());
    }
    const bool succeeded = runner.run_selected_folder(
        run_request(options, settings, folders, std::move(selection), std::move(digest_key)),
        &report);
    if (changed_head && succeeded) settle_changed_base(runner.repo_dir, *changed_head, report);
    // A reviewed plan-only run names its plans, last, for a CI job to take: what an apply
    // job approves with --approve-digest.
    if (options.plan_only && report.fingerprint_key)
        report.review_digest = review_digest_of(report);
    write_summary(report, runner.config.colour);
    if (options.plan_only && report.review_digest)
        platform::write_line("Digest: " + *report.review_digest);
    if (succeeded) {
        platform::log_info("Terraform flow completed successfully");
        return options.detailed_exitcode && report_drift(report) ? kDrift : kSuccess;
    }
    platform::log_error("Terraform flow failed");
    return kFailure;
}

// --cleanup removes the working directory, but never the only copy of a state: local state
// that Git does not track keeps it in place, unless --remove-local-state asks for that too.
// The run's status stands either way; the ERROR and the report say what was kept.
void clean_up(TerraformRunner& runner, const ParsedOptions& options, RunReport& report) {
    if (!options.remove_local_state) {
        const std::vector<std::string> states =
            untracked_local_states(runner.working_dir, runner.repo_dir);
        if (!states.empty()) {
            platform::log_error(kept_local_states_message(runner.working_dir, states));
            report.cleanup_kept_states = states;
            return;
        }
    }
    runner.cleanup();
}

// The run, where Ctrl-C and unexpected errors end, then the clean-up on every way out.
int run_then_clean_up(TerraformRunner& runner, const ParsedOptions& options,
                      const ResolvedSettings& settings, RunReport& report, bool without_sync) {
    int status = kFailure;
    try {
        status = sync_choose_and_run(runner, options, settings, report, without_sync);
    } catch (const platform::Interrupted&) {
        report.result = "cancelled";
        write_summary(report, runner.config.colour);
        platform::log_info("Operation cancelled by user");
        status = kFailure;
    } catch (const std::exception& error) {
        write_summary(report, runner.config.colour);
        platform::log_error("Unexpected error: " + visible_text(error.what()));
        status = kFailure;
    }
    if (options.cleanup) {
        // A Ctrl-C already handled above must not stop the removal it asked for.
        platform::clear_interrupt();
        try {
            clean_up(runner, options, report);
        } catch (const platform::Interrupted&) {
            platform::log_info("Cleanup interrupted; the rest of the workspace stays in place");
        }
    }
    return status;
}

int settle_settings_and_run(const ParsedOptions& options, const RunConfig& config,
                            RunReport& report);

// --output-limit and --spool-dir, else TFRUNNER_OUTPUT_LIMIT and TFRUNNER_SPOOL_DIR, else the
// defaults; what is wrong with them (kInvalid), when anything is.
Expected<OutputSettings> settle_output_settings(const ParsedOptions& options) {
    OutputSettings settings;
    if (options.output_limit_mib) {
        settings.limit = *options.output_limit_mib << 20;
    } else if (const char* text = std::getenv("TFRUNNER_OUTPUT_LIMIT"); text && *text) {
        // Blanks and a '+' before the digits are taken, as they always were.
        std::string_view digits = trim_start(text);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const std::optional<std::size_t> mib = whole_number<std::size_t>(digits);
        if (!mib || *mib < 1 || *mib > (std::size_t{1} << 20)) {
            return error(ErrorKind::kInvalid,
                         "TFRUNNER_OUTPUT_LIMIT must be a whole number of MiB, 1 or more: '" +
                             visible_text(text) + "'");
        }
        settings.limit = *mib << 20;
    }
    settings.directory = options.spool_dir;
    if (!settings.directory) {
        if (const char* dir = std::getenv("TFRUNNER_SPOOL_DIR"); dir && *dir)
            settings.directory = dir;
    }
    if (settings.directory) {
        try {
            platform::check_writable_directory(*settings.directory);
        } catch (const std::exception& error) {
            return ::error(ErrorKind::kInvalid, "Cannot keep Terraform's output in " +
                                                    visible_text(*settings.directory) + ": " +
                                                    visible_text(error.what()));
        }
    }
    return settings;
}

// Start-up, the command line, the sample file, and the JSON report on every way out.
int front_end(int argc, char** argv) {
    // The notice comes before logging exists.
    const ui::DialogAvailability dialogs = ui::detect_dialog_availability();
    if (!dialogs.notice.empty()) platform::write_line(dialogs.notice);
    platform::setup_logging();

    const CommandLine command_line =
        parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (command_line.outcome == CommandLine::Outcome::kHelp) {
        platform::write_out(command_line.text);
        return kSuccess;
    }
    if (command_line.outcome == CommandLine::Outcome::kVersion) {
        platform::write_line(version_text());
        return kSuccess;
    }
    if (command_line.outcome == CommandLine::Outcome::kUsageError) {
        std::fputs(command_line.text.c_str(), stderr);
        return kUsage;
    }
    const ParsedOptions& options = command_line.options;
    // Colour escapes only reach a terminal, unless asked for: a log file or a CI log holds
    // plain text.
    const bool colour = platform::colour_on_standard_output(
        {.no_color = options.no_color, .force_color = options.force_color},
        isatty(STDOUT_FILENO) == 1);
    RunConfig config{.dialogs_available = dialogs.available, .colour = colour};
    config.terraform.style = {.no_color = !colour, .detailed_exitcode = options.detailed_exitcode};

    // The sample file: no other option is looked at.
    if (options.create_env) {
        const Expected<SampleEnvFile> sample = create_sample_env_file();
        if (!sample) {
            std::fprintf(stderr, "tfrunner: %s\n", sample.error().message.c_str());
            return kFailure;
        }
        if (*sample == SampleEnvFile::kWritten) return kSuccess;
        platform::log_info(".env file already exists");
        return kFailure;
    }
    // With --show-folders the file takes the listing; with --pipeline it names each job's
    // report. Neither writes a run report.
    const bool run_report = options.json_report && !options.show_folders && !options.pipeline;
    if (options.json_report && !options.pipeline) {
        try {
            check_json_report_path(*options.json_report);
        } catch (const std::exception& error) {
            platform::log_error(std::string("Cannot write the JSON report: ") + error.what());
            return kUsage;
        }
    }
    if (Expected<OutputSettings> output = settle_output_settings(options)) {
        config.terraform.output = std::move(*output);
    } else {
        platform::log_error(output.error().message);
        return kUsage;
    }
    for (const auto& [path, what] : {std::pair{options.markdown, "Markdown digest"},
                                     std::pair{options.gitlab_report, "GitLab report"}}) {
        if (!path) continue;
        try {
            check_json_report_path(*path);
        } catch (const std::exception& error) {
            platform::log_error("Cannot write the " + std::string(what) + ": " + error.what());
            return kUsage;
        }
    }
    RunReport report;
    report.tfrunner_version = std::string(tfrunner_version());
    int status = settle_settings_and_run(options, config, report);
    if (!write_digest_files(options, report)) status = kFailure;
    // What was lost on standard output changes no folder's outcome; CI may ask that it fail.
    report.stdout_lost = platform::standard_output_lost();
    if (report.stdout_lost && options.fail_on_lost_output && status == kSuccess) status = kFailure;
    if (run_report) {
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

// Option conflicts, the settings, the runner and its working directory's lock, then the run.
int settle_settings_and_run(const ParsedOptions& options, const RunConfig& config,
                            RunReport& report) {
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

    if (options.review) {
        if (const auto key = changes::DigestKey::from_environment(); !key) {
            platform::log_error(key.error());
            return kUsage;
        }
    }

    // One question for the whole run; an approved digest asks nothing.
    if (options.review && !options.plan_only && !options.approve_digest &&
        isatty(STDIN_FILENO) == 0) {
        platform::log_error("--review needs a terminal on standard input to ask before applying");
        return kUsage;
    }

    const ResolvedSettings settings = resolve_settings(options, load_config_from_env());
    // A checkout run reads the engine's checkout: it needs no address of its own.
    if (options.checkout) {
        platform::log_info("Using checkout: " + visible_text(*options.checkout));
    } else {
        if (settings.repo_url.empty()) {
            platform::log_error(
                "Repository URL must be specified via .env file or --repo-url argument");
            return kFailure;
        }
        platform::log_info("Using repository: " + mask_url_secret(settings.repo_url));
        platform::log_info("Using branch: " + settings.branch);
    }
    // Terraform reads TF_WORKSPACE itself (init creates the workspace when it is missing);
    // the state addresses that order the folders carry it too.
    if (settings.workspace != "default")
        platform::log_info("Using workspace: " + visible_text(settings.workspace));
    report.workspace = settings.workspace;
    // A secret given as KEY=VALUE stays out of the report, which is kept as an artifact.
    report.backend_config.clear();
    for (const std::string& value : settings.backend_configs)
        report.backend_config.push_back(masked_backend_config(value));
    if (options.vars_file && !options.vars_file->empty()) report.vars_files = {*options.vars_file};
    report.vars_files.insert(report.vars_files.end(), settings.tfvars_files.begin(),
                             settings.tfvars_files.end());

    // The runner, then the run, where Ctrl-C becomes Interrupted. The interrupts are blocked
    // here, before any thread exists, so that every thread inherits that, and are let in only
    // where a blocking call waits. Before this, they end the process.
    TerraformRunner runner(settings.repo_url, settings.working_dir, settings.branch,
                           options.checkout);
    runner.config = config;
    platform::install_interrupt_handler();
    // Another run's workspace is not ours to sync, run in or clean up.
    // Listing only reads the clone: another run's lock makes it read the clone as it is.
    const std::optional<WorkspaceLock> locked = runner.lock_working_dir(
        options.show_folders && !options.cleanup ? LockMode::kReadingWhenHeld
                                                 : LockMode::kExclusive,
        options.wait_lock_seconds);
    if (!locked) return kFailure;
    return run_then_clean_up(runner, options, settings, report, locked->held_elsewhere);
}

}  // namespace

int run_app(int argc, char** argv) {
    // What was ignored when we started stays so (nohup): read before any disposition changes.
    platform::ignored_at_start(SIGHUP);
    // A child that stops reading what it is fed must not kill us with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    try {
        return front_end(argc, argv);
    } catch (const std::exception& error) {
        // Failures before the guarded region: reading .env.
        std::fprintf(stderr, "tfrunner: %s\n", error.what());
        return kFailure;
    }
}
