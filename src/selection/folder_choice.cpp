/*
 * Turns the options that pick folders (exact names, patterns, changes since a commit) into indexes
 * into the folder list, and looks after the commit that --changed compares with.
 * commit_before_sync has to run before the pull, while HEAD is still the old commit; its answer
 * goes to choose_by_options, which scans git's changes from there to the new HEAD. When the choice
 * covers every changed folder it also carries that HEAD, and settle_changed_base makes such a
 * commit the next base once a run has succeeded throughout. print_folders lists a selection
 * without running it.
 */
#include "selection/folder_choice.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "plan/folder_dependencies.hpp"
#include "plan/folder_graph.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "selection/changed_folders.hpp"
#include "selection/folder_patterns.hpp"
#include "selection/module_calls.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "workspace/changed_base.hpp"
#include "workspace/git_changes.hpp"
#include "workspace/repository_sync.hpp"

namespace {

// The separator goes in front of an item once there is text before it, so an empty list gives an
// empty string and {"a", "b"} with ", " gives "a, b".
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// Git's message on one line.
std::string trimmed_message(std::string_view text) {
    // Trimmed first, so that the newline ending git's output is gone before visible_text sees the
    // message.
    return visible_text(trim(text));
}

// For messages only: comparisons and the kept base use the full commit. A string shorter than
// twelve characters comes back whole.
std::string short_commit(const std::string& commit) {
    return commit.substr(0, 12);
}

// The files from outside the folder that the run hands it (--backend-config, --tfvars), as
// paths relative to the clone, in the order given.
std::vector<std::string> shared_files(const EnvironmentFiles& files, const TerraformFolder& folder,
                                      const std::string& repo_dir) {
    std::vector<std::string> shared;
    if (files.empty()) return shared;
    const FolderEnvironment environment = folder_environment(files, folder.path);
    // Both sides are normalised as text, without asking the disk, so links are not resolved. With
    // the clone at /w/repo, "/w/repo/env/../shared/a.tfvars" becomes "shared/a.tfvars", the form
    // in which git names changed paths.
    const std::filesystem::path root = std::filesystem::path(repo_dir).lexically_normal();
    const auto add = [&](const std::string& path) {
        if (path.empty() || path.front() != '/') return;  // KEY=VALUE
        const std::filesystem::path relative =
            std::filesystem::path(path).lexically_normal().lexically_relative(root);
        // Empty when the two paths have no common base, as when repo_dir is relative and the file
        // absolute. A leading ".." means a file outside the clone, such as "../other/x.tfvars" for
        // /w/other/x.tfvars: git's changes cannot name it.
        if (relative.empty() || *relative.begin() == "..") return;
        // A file given twice, or as both backend and variables file, is listed once, at its first
        // place.
        if (std::find(shared.begin(), shared.end(), relative.string()) == shared.end())
            shared.push_back(relative.string());
    };
    for (const std::string& value : environment.backend_configs) add(value);
    for (const std::string& value : environment.var_files) add(value);
    return shared;
}

// The folders a changed shared file changes, added to `changed` in list order; and the folders
// that hold only variables files (a shared environments/ folder), taken out: they have no
// configuration to run.
void add_shared_file_changes(std::vector<ChangedFolder>& changed,
                             const std::vector<TerraformFolder>& folders,
                             const std::vector<std::string>& paths, const EnvironmentFiles& files,
                             const std::string& repo_dir) {
    // Without such files neither step happens, so a changed folder that holds only variables files
    // then stays in the list.
    if (files.empty()) return;
    std::vector<ChangedFolder> added;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::vector<std::string> shared = shared_files(files, folders[i], repo_dir);
        // A folder that already counts through its own files or a module keeps that reason and
        // gets no second entry. New entries wait in `added`, so this search looks only at what the
        // caller found.
        const bool already = std::any_of(changed.begin(), changed.end(),
                                         [&](const ChangedFolder& c) { return c.index == i; });
        if (already) continue;
        for (const std::string& file : shared) {
            // Both sides are relative to the clone, so plain string equality is enough. The first
            // shared file that changed gives the reason; the break keeps it to one entry per
            // folder.
            if (std::find(paths.begin(), paths.end(), file) == paths.end()) continue;
            added.push_back({.index = i, .module = {}, .shared_file = file});
            break;
        }
    }
    changed.insert(changed.end(), added.begin(), added.end());
    // A folder with only "prod.tfvars" is dropped, one with "main.tf" beside it stays. An empty
    // file list counts as no configuration too.
    const auto no_configuration = [&](const ChangedFolder& entry) {
        const std::vector<std::string>& names = folders[entry.index].terraform_files;
        return std::none_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.ends_with(".tf"); });
    };
    // Done after the insertion, so that folders added for a shared file pass the same test.
    changed.erase(std::remove_if(changed.begin(), changed.end(), no_configuration), changed.end());
    // The additions stand at the end until now: entries for folders 1 and 4 followed by additions
    // 0 and 2 become 0, 1, 2, 4. Callers count on list order.
    std::stable_sort(
        changed.begin(), changed.end(),
        [](const ChangedFolder& a, const ChangedFolder& b) { return a.index < b.index; });
}

// An outcome with no indexes and no commit for the base to move to, so a stopped choice leaves the
// kept base alone.
OptionChoice stop(ChoiceStop why) {
    return {{}, why, std::nullopt};
}

// The changed folders between the commit before the sync (or --changed-since) and HEAD,
// with the module that made each count; or why the run stops, its messages logged.
struct ChangeScan {
    std::vector<ChangedFolder> folders;
    std::string since;  // how the base is named in messages
    std::string head;   // the commit compared with the base
    // When set, the reason is already logged and `folders` is empty; the caller only passes it on.
    std::optional<ChoiceStop> stop;
};

// Settles the base, reads HEAD, lists the paths that differ and maps them to folders, in that
// order, as each step needs the one before. --changed-since wins over commit_before when both are
// there.
ChangeScan scan_changes(const std::string& repo_dir, const FolderChoiceOptions& options,
                        const std::vector<TerraformFolder>& folders,
                        const std::optional<std::string>& commit_before) {
    ChangeScan scan;
    std::string base;
    if (options.changed_since) {
        Expected<std::string> resolved = resolve_revision(repo_dir, *options.changed_since);
        if (!resolved) {
            platform::log_error("Unknown revision for --changed-since '" +
                                visible_text(*options.changed_since) +
                                "': " + trimmed_message(resolved.error().message));
            scan.stop = ChoiceStop::kFailed;
            return scan;
        }
        base = std::move(*resolved);
        // Names both what was typed and what it resolved to, as in "main (0123456789ab)", since a
        // branch name may mean another commit later.
        scan.since = visible_text(*options.changed_since) + " (" + short_commit(base) + ")";
    } else {
        // Nothing to compare with is no failure: the run ends with nothing to do.
        if (!commit_before) {
            platform::log_info(
                "No earlier commit to compare with: the repository was cloned in this run. "
                "Use --changed-since REV to name the commit to compare with");
            scan.stop = ChoiceStop::kNothingToRun;
            return scan;
        }
        base = *commit_before;
        scan.since = short_commit(base);
    }

    const std::optional<std::string> head = current_commit(repo_dir);
    if (!head) {
        platform::log_error("Cannot read the commit the clone is at");
        scan.stop = ChoiceStop::kFailed;
        return scan;
    }
    scan.head = *head;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> files;
    // `names` and `files` run parallel to `folders`, so an index that changed_folders returns is
    // valid in all three.
    for (const auto& folder : folders) {
        names.push_back(folder.name);
        files.push_back(folder.terraform_files);
    }

    std::vector<PathChange> changes;
    try {
        changes = changes_between(repo_dir, base, *head);
    } catch (const platform::CommandFailed& failure) {
        platform::log_error("Cannot list the changes since " + scan.since + ": " +
                            trimmed_message(failure.stderr_text().view()));
        scan.stop = ChoiceStop::kFailed;
        return scan;
    }
    std::vector<std::string> paths;
    std::vector<std::string> deleted;
    // A deleted path goes into both lists. If its folder still exists, the deletion counts as a
    // change of that folder; if the folder is gone, removed_folders reports it.
    for (const PathChange& change : changes) {
        paths.push_back(change.path);
        if (change.status == 'D') deleted.push_back(change.path);
    }
    const std::vector<std::string> removed = removed_folders(names, deleted);
    for (const auto& name : removed) {
        platform::log_warning("Folder " + visible_text(name) + " was removed since " + scan.since +
                              " and cannot run");
    }
    // Stays empty when git cannot list the links: the scan goes on with the paths as git names
    // them, after a warning.
    std::vector<CloneLink> links;
    try {
        links = clone_links(repo_dir);
    } catch (const platform::CommandFailed& failure) {
        platform::log_warning(
            "Cannot list the links in the clone, changes through them are not seen: " +
            trimmed_message(failure.stderr_text().view()));
    }
    // The removed folders are passed along so that their deleted files are not credited to a
    // folder above: with "apps/api" gone, "apps/api/main.tf" does not mark "apps" as changed.
    scan.folders =
        changed_folders(names, paths, scan_module_calls(repo_dir, names, files), removed, links);
    add_shared_file_changes(scan.folders, folders, paths, options.environment, repo_dir);
    return scan;
}

// Keeps the base; a base that cannot be kept costs only the memory of it.
bool keep_base(const std::string& repo_dir, const std::string& commit) {
    // Failure is a warning and a false answer, not an exception. Only settle_changed_base looks at
    // the answer, to avoid announcing a base that was not kept.
    const Expected<void> kept = keep_changed_base(repo_dir, commit);
    if (!kept)
        platform::log_warning("Cannot keep the commit --changed compares with: " +
                              visible_text(kept.error().message));
    return kept.has_value();
}

}  // namespace

// choose_by_options needs this to be true: with none of the options set it would have no selection
// to read.
bool chooses_by_options(const FolderChoiceOptions& options) {
    return !options.select.empty() || !options.exact.empty() || options.changed ||
           options.changed_since.has_value();
}

// Gives the base for --changed; --changed-since needs none from here, as it names its own. Call it
// before the pull, which moves HEAD.
std::optional<std::string> commit_before_sync(const std::string& repo_dir,
                                              const FolderChoiceOptions& options) {
    if (!options.changed || !holds_clone(repo_dir)) return std::nullopt;
    try {
        const KeptBase kept = kept_changed_base(repo_dir);
        // The kept base can be older than HEAD. If A is kept, an earlier run pulled B without
        // applying it and this one pulls C, the comparison is A to C, so B's changes still count.
        if (kept.commit) return kept.commit;
        std::optional<std::string> head = current_commit(repo_dir);
        if (kept.lost) {
            platform::log_warning("The commit --changed compared with, " +
                                  visible_text(short_commit(*kept.lost)) +
                                  ", is no longer in the clone; comparing with the commit "
                                  "before this run's pull instead");
        }
        // Kept right away, before the pull, so that a run that fails or only plans leaves its
        // changes to be found by the next one. HEAD is returned even when it could not be kept.
        if (head) keep_base(repo_dir, *head);
        return head;
    } catch (const std::exception&) {
        return std::nullopt;  // git cannot run: the pull that follows says so in its own words
    }
}

// Makes the commit the clone is at now the base, which gives later --changed runs something to
// compare with. Errors are swallowed, because this run does not depend on the base.
void start_changed_base(const std::string& repo_dir, const FolderChoiceOptions& options) {
    if (!options.changed) return;
    try {
        if (const std::optional<std::string> head = current_commit(repo_dir))
            keep_base(repo_dir, *head);
    } catch (const std::exception&) {
        // git cannot run: the next run starts its base itself
    }
}

// Moves the base to `head` only after an apply or destroy in which each recorded folder succeeded.
// With two successes and one failure the base stays, and the next --changed run finds all three
// again. `head` should be a choice's changed_head, which vouches that no changed folder was left
// out.
void settle_changed_base(const std::string& repo_dir, const std::string& head,
                         const RunReport& report) {
    if (report.action != "apply" && report.action != "destroy") return;
    // An empty report would pass the loop below without a single success, so it is turned away
    // here.
    if (report.folders.empty()) return;
    for (const FolderRecord& record : report.folders) {
        if (record.result != FolderResult::kSucceeded) return;
    }
    if (keep_base(repo_dir, head)) {
        platform::log_info("Changes up to " + short_commit(head) +
                           " are applied; later --changed runs compare with it");
    }
}

// Exact names and patterns add up to one selection; the change options then narrow it, or stand
// alone when neither is given. The resulting indexes point into `folders`, which must be the list
// read after the sync.
OptionChoice choose_by_options(const std::string& repo_dir, const FolderChoiceOptions& options,
                               const std::vector<TerraformFolder>& folders,
                               const std::optional<std::string>& commit_before) {
    std::optional<PatternSelection> selected;
    if (!options.exact.empty()) {
        // Named exactly, as automation names a folder: a name that is gone fails, whatever
        // else would match it.
        selected = select_exactly(folders, options.exact);
        if (!selected->unmatched.empty()) {
            for (const auto& name : selected->unmatched)
                platform::log_error("--select-exact: no Terraform folder is named '" +
                                    visible_text(name) + "' at this commit");
            return stop(ChoiceStop::kFailed);
        }
    }
    if (!options.select.empty()) {
        // Set aside before the patterns' result takes over `selected`; holds nothing when no exact
        // names were given.
        const std::optional<PatternSelection> named = std::move(selected);
        selected = select_by_patterns(folders, options.select);
        selected = select_by_patterns(folders, options.select);
        // One pattern without a match fails the whole choice, even if the others matched, so a
        // typing error cannot quietly shrink a run.
        if (!selected->unmatched.empty()) {
            std::vector<std::string> patterns;
            patterns.reserve(selected->unmatched.size());
            for (const auto& pattern : selected->unmatched)
                patterns.push_back("'" + visible_text(pattern) + "'");
            std::vector<std::string> names;
            names.reserve(folders.size());
            for (const auto& folder : folders) names.push_back(visible_text(folder.name));
            platform::log_error(
                std::string(patterns.size() == 1 ? "--select pattern " : "--select patterns ") +
                joined(patterns, ", ") + (patterns.size() == 1 ? " matches" : " match") +
                " no folder. The folders are: " + joined(names, ", "));
            return stop(ChoiceStop::kFailed);
        }
        if (named) {
            // The exact names first, then what the patterns add.
            std::vector<int> indexes = named->indexes;
            // Exact names giving 4, 1 and patterns giving 1, 2, 4, 5 end as 4, 1, 2, 5: each
            // folder once, exact order kept.
            for (const int index : selected->indexes) {
                if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
                    indexes.push_back(index);
            }
            selected->indexes = std::move(indexes);
        }
    }

    const bool by_change = options.changed || options.changed_since.has_value();
    if (!by_change) {
        // `selected` is set here, since without a change option at least one of the two blocks
        // above must have run. No commit is returned, so such a run does not move the base.
        for (const int index : selected->indexes) {
            const auto& folder = folders[static_cast<std::size_t>(index)];
            platform::log_info("Matched folder " + std::to_string(index) + ": " +
                               visible_text(folder.name));
        }
        return {selected->indexes, std::nullopt, std::nullopt};
    }

    ChangeScan scan = scan_changes(repo_dir, options, folders, commit_before);
    if (scan.stop) return stop(*scan.stop);

    // The order: the patterns' when --select is given, else the folder list's.
    std::vector<const ChangedFolder*> chosen;
    if (selected) {
        // Keeps the selected folders that changed, in selection order: selected 5, 2, 3 with
        // changes in 2, 5, 7 gives 5, 2. The pointers lead into scan.folders, which must stay as
        // it is until the end.
        for (const int index : selected->indexes) {
            for (const auto& changed : scan.folders) {
                if (changed.index == static_cast<std::size_t>(index)) chosen.push_back(&changed);
            }
        }
    } else {
        for (const auto& changed : scan.folders) chosen.push_back(&changed);
    }
    if (chosen.empty()) {
        platform::log_info(std::string(selected ? "No selected folder" : "No folder") +
                           " changed since " + scan.since);
        return stop(ChoiceStop::kNothingToRun);
    }
    // With three changed folders and patterns that keep two, changed_head stays empty, so the
    // third folder's change is not lost to later runs. --changed-since without --changed leaves it
    // empty too.
    OptionChoice choice;
    // Only a run of every changed folder may move the base past their changes.
    if (options.changed && chosen.size() == scan.folders.size()) choice.changed_head = scan.head;
    for (const ChangedFolder* changed : chosen) {
        std::string line = "Changed folder " + std::to_string(changed->index) + ": " +
                           visible_text(folders[changed->index].name);
        // At most one of the two reasons is filled in; with neither, a file of the folder itself
        // changed.
        if (!changed->module.empty())
            line += " (through module " + visible_text(changed->module) + ")";
        if (!changed->shared_file.empty())
            line += " (through its shared file " + visible_text(changed->shared_file) + ")";
        platform::log_info(line);
        choice.indexes.push_back(static_cast<int>(changed->index));
    }
    return choice;
}

// Writes one tab-separated row per folder: index, name, files, needed folders, wave and, only for
// folders sharing a state, a sixth column. Returns false, with no listing written, when the
// dependencies have a problem among the folders involved.
bool print_folders(const std::vector<TerraformFolder>& folders, const std::vector<int>& selection,
                   const FolderDependencies& dependencies, const DependencyGrowth& growth,
                   const EnvironmentFiles& environment) {
    const FolderNeeds graph = needs_of(dependencies);
    std::vector<std::size_t> selected;
    selected.reserve(selection.size());
    for (const int index : selection) selected.push_back(static_cast<std::size_t>(index));
    // What a run with the same options would touch, and, with --include-dependencies, run.
    const std::vector<std::size_t> grown = with_dependencies(selected, graph, growth.reverse);
    std::vector<bool> involved(folders.size(), false);
    for (const std::size_t folder : grown) involved[folder] = true;
    if (!check_dependency_problems(dependencies, folders, involved)) return false;
    std::vector<int> indexes = selection;
    if (growth.include_dependencies) {
        // Counts on with_dependencies putting the selected folders first: for a selection of 3
        // grown to 3, 0, 1 the loop starts at position 1 and adds 0 and 1.
        for (std::size_t i = selected.size(); i < grown.size(); ++i) {
            platform::log_info(
                "Adding " + visible_text(folders[grown[i]].name) + " to the selection: " +
                (growth.reverse ? "it needs a selected folder" : "a selected folder needs it"));
            indexes.push_back(static_cast<int>(grown[i]));
        }
    }
    // Writers of a state another folder writes too: told, and marked in a sixth column.
    std::vector<std::string> shares_state(folders.size());
    // Goes through the whole repository's shared states, listed folders or not. They are logged as
    // errors but do not change the return value.
    for (const FolderDependencies::SharedState& shared : dependencies.shared_states) {
        platform::log_error(shared_state_error(shared, folders));
        for (const std::size_t writer : shared.writers) shares_state[writer] = "shares its state";
    }
    // A cycle elsewhere leaves waves undefined: those folders show none.
    const std::optional<std::vector<std::size_t>> any_cycle = find_cycle(graph);
    // -1 stands for no wave and prints as "-". A cycle anywhere in the graph leaves every folder
    // at -1, as waves is then not called.
    std::vector<int> wave(folders.size(), -1);
    if (!any_cycle) wave = waves(graph);
    std::vector<std::size_t> positions;
    positions.reserve(indexes.size());
    for (const int index : indexes) positions.push_back(static_cast<std::size_t>(index));
    log_inference_gaps(dependencies, folders, positions);
    // One write for the whole listing, not one per folder.
    std::string listing;
    // A loop of its own, so that these messages are all logged before the listing is written.
    for (const int index : indexes) {
        const TerraformFolder& folder = folders[static_cast<std::size_t>(index)];
        const std::vector<std::string> shared =
            shared_files(environment, folder, environment.clone_root);
        if (!shared.empty())
            platform::log_info("Folder " + visible_text(folder.name) + " uses the shared files " +
                               visible_text(join(shared, ", ")));
    }
    for (const int index : indexes) {
        const auto position = static_cast<std::size_t>(index);
        const TerraformFolder& folder = folders[position];
        std::string files;
        for (const auto& file : folder.terraform_files)
            files += (files.empty() ? "" : ",") + visible_text(file);
        std::string needs;
        // Names the folder's own prerequisites, including those that are not in the listing.
        for (const Prerequisite& prerequisite : dependencies.prerequisites[position])
            needs += (needs.empty() ? "" : ",") + visible_text(folders[prerequisite.folder].name);
        listing += std::to_string(index) + "\t" + visible_text(folder.name) + "\t" + files + "\t" +
                   needs + "\t" + (wave[position] < 0 ? "-" : std::to_string(wave[position])) +
                   (shares_state[position].empty() ? "" : "\t" + shares_state[position]) + "\n";
    }
    platform::write_out(listing);
    return true;
}
