#include "plan/folder_dependencies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/terminal/visible_text.hpp"
#include "plan/folder_graph.hpp"
#include "plan/state_addresses.hpp"
#include "steps/terraform_command.hpp"

namespace {

// Configuration files: anything larger is not read.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// The text of a regular file; empty for anything else, a FIFO never blocks.
std::string read_small_file(const std::string& path) {
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {};
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) return {};
    std::string text;
    char buffer[65536];
    while (text.size() <= kMaxFileBytes) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct FolderFiles {
    std::vector<std::string> terraform;  // the texts of its *.tf files
    VariableValues values;
};

FolderFiles read_folder(const TerraformFolder& folder,
                        const std::optional<std::string>& vars_file) {
    FolderFiles files;
    std::vector<std::string> auto_tfvars;
    bool has_tfvars = false;
    for (const std::string& name : folder.terraform_files) {
        if (ends_with(name, ".tf")) {
            files.terraform.push_back(read_small_file(platform::join_path(folder.path, name)));
        } else if (name == "terraform.tfvars") {
            has_tfvars = true;
        } else if (ends_with(name, ".auto.tfvars")) {
            auto_tfvars.push_back(name);
        }
    }
    for (const std::string& text : files.terraform) read_variable_defaults(text, files.values);
    if (has_tfvars)
        read_tfvars(read_small_file(platform::join_path(folder.path, "terraform.tfvars")),
                    files.values);
    std::sort(auto_tfvars.begin(), auto_tfvars.end());
    for (const std::string& name : auto_tfvars)
        read_tfvars(read_small_file(platform::join_path(folder.path, name)), files.values);
    if (vars_file_admitted(folder.path, vars_file))
        read_tfvars(read_small_file(platform::join_path(folder.path, *vars_file)), files.values);
    return files;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

void add_prerequisite(std::vector<Prerequisite>& into, std::size_t folder, std::string why) {
    for (const Prerequisite& known : into)
        if (known.folder == folder) return;
    into.push_back({folder, std::move(why)});
}

// The folder whose init made `name`, a copy of a module under its .terraform folder; nothing
// for a folder of the clone's own.
std::optional<std::string> module_copy_owner(const std::string& name) {
    if (name.rfind(".terraform/", 0) == 0) return std::string();
    const std::size_t at = name.find("/.terraform/");
    if (at == std::string::npos) return std::nullopt;
    return name.substr(0, at);
}

// The clone the folder belongs to: its path less its name.
std::string clone_of(const TerraformFolder& folder) {
    if (folder.path.size() > folder.name.size() &&
        folder.path.compare(folder.path.size() - folder.name.size(), folder.name.size(),
                            folder.name) == 0)
        return folder.path.substr(0, folder.path.size() - folder.name.size() - 1);
    return folder.path;
}

// The text of a .tfrunner-after file. A file that is not what it should be is an error that
// names it and shows none of its content: one that leads outside the clone, one over the cap.
std::string read_after_text(const TerraformFolder& folder, const std::string& path) {
    const std::string shown = platform::visible_text(folder.name + "/" + kAfterFileName);
    char* resolved = realpath(path.c_str(), nullptr);
    char* root = realpath(clone_of(folder).c_str(), nullptr);
    const std::string target = resolved ? resolved : "";
    const std::string inside = root ? std::string(root) + "/" : "";
    std::free(resolved);
    std::free(root);
    if (target.empty() || inside.empty() || target.compare(0, inside.size(), inside) != 0)
        throw DependencyError(shown + " leads outside the clone: not read");
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) > kMaxFileBytes)
        throw DependencyError(shown + " is larger than " + std::to_string(kMaxFileBytes >> 20) +
                              " MiB: not read");
    std::string text = read_small_file(target);
    // An editor's byte-order mark is no part of the first name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

// The folders named in `folder`'s .tfrunner-after file.
void read_after_file(const TerraformFolder& folder,
                     const std::map<std::string, std::size_t>& position_of,
                     std::vector<Prerequisite>& into) {
    const std::string path = platform::join_path(folder.path, kAfterFileName);
    if (!platform::path_exists(path)) return;
    const std::string text = read_after_text(folder, path);
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_number;
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const std::size_t comment = line.find('#');
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        line = trimmed(line);
        if (line.empty()) continue;
        const auto found = position_of.find(std::string(line));
        if (found == position_of.end())
            throw DependencyError(platform::visible_text(folder.name + "/" + kAfterFileName) +
                                  " line " + std::to_string(line_number) + ": no folder named " +
                                  platform::visible_text(std::string(line)));
        add_prerequisite(into, found->second, std::string("lists it in ") + kAfterFileName);
    }
}

// A remote-state read inside a module copy is a read of the folder that calls the module; its
// address depends on what that folder passes in, so it stays unresolved, with the reason.
void note_reads_in_module_copy(const TerraformFolder& copy, const FolderFiles& files,
                               const std::map<std::string, std::size_t>& position_of,
                               FolderDependencies& found) {
    const auto owner = position_of.find(*module_copy_owner(copy.name));
    if (owner == position_of.end()) return;
    for (const std::string& text : files.terraform) {
        for (const RemoteStateRead& read : remote_state_reads(text, copy.path, files.values)) {
            found.unresolved[owner->second].push_back(
                "data.terraform_remote_state." + read.name + " in the module copy " + copy.name +
                ": reads inside a called module are not followed");
        }
    }
}

}  // namespace

FolderDependencies find_folder_dependencies(const std::vector<TerraformFolder>& folders,
                                            const std::optional<std::string>& vars_file) {
    FolderDependencies found;
    found.prerequisites.resize(folders.size());
    found.unresolved.resize(folders.size());
    found.bad_declarations.resize(folders.size());
    std::vector<FolderFiles> files;
    files.reserve(folders.size());
    std::multimap<std::string, std::size_t> writers;  // state address -> folder
    std::map<std::string, std::size_t> position_of;
    std::vector<bool> module_copy(folders.size(), false);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        files.push_back(read_folder(folders[i], vars_file));
        position_of.emplace(folders[i].name, i);
        // Module copies under .terraform/ belong to the folder that called them: never
        // writers or readers of their own.
        module_copy[i] = module_copy_owner(folders[i].name).has_value();
        if (module_copy[i]) continue;
        BackendState backend;
        for (const std::string& text : files[i].terraform) {
            backend = backend_state(text, folders[i].path);
            if (backend.has_block) break;
        }
        // A backend block that names no state (-backend-config files) writes nothing this can
        // match; without any backend block a folder writes the local state.
        if (backend.address) {
            writers.emplace(*backend.address, i);
        } else if (!backend.has_block) {
            writers.emplace(default_state_address(folders[i].path), i);
        }
    }
    for (auto first = writers.begin(); first != writers.end();) {
        const auto last = writers.upper_bound(first->first);
        if (std::next(first) != last) {
            FolderDependencies::SharedState shared{first->first, {}};
            for (auto writer = first; writer != last; ++writer)
                shared.writers.push_back(writer->second);
            found.shared_states.push_back(std::move(shared));
        }
        first = last;
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (module_copy[i]) {
            note_reads_in_module_copy(folders[i], files[i], position_of, found);
            continue;
        }
        std::vector<std::pair<std::size_t, std::string>> inferred;
        for (const std::string& text : files[i].terraform) {
            for (const RemoteStateRead& read :
                 remote_state_reads(text, folders[i].path, files[i].values)) {
                const std::string block = "data.terraform_remote_state." + read.name;
                if (!read.address) {
                    found.unresolved[i].push_back(block + ": " + read.unresolved_reason);
                    continue;
                }
                const auto [first, last] = writers.equal_range(*read.address);
                for (auto writer = first; writer != last; ++writer)
                    if (writer->second != i)
                        inferred.emplace_back(writer->second, "reads its state (" + block + ")");
            }
        }
        std::vector<Prerequisite>& prerequisites = found.prerequisites[i];
        for (auto& [folder, why] : inferred)
            add_prerequisite(prerequisites, folder, std::move(why));
        try {
            read_after_file(folders[i], position_of, prerequisites);
        } catch (const DependencyError& error) {
            found.bad_declarations[i] = error.what();
        }
        std::stable_sort(
            prerequisites.begin(), prerequisites.end(),
            [](const Prerequisite& a, const Prerequisite& b) { return a.folder < b.folder; });
    }
    return found;
}

std::vector<std::vector<std::size_t>> needs_of(const FolderDependencies& dependencies) {
    FolderNeeds needs(dependencies.prerequisites.size());
    for (std::size_t i = 0; i < needs.size(); ++i)
        for (const Prerequisite& prerequisite : dependencies.prerequisites[i])
            needs[i].push_back(prerequisite.folder);
    return needs;
}

std::optional<std::string> cycle_error(const FolderDependencies& dependencies,
                                       const std::vector<TerraformFolder>& folders) {
    const std::optional<std::vector<std::size_t>> cycle = find_cycle(needs_of(dependencies));
    if (!cycle) return std::nullopt;
    std::string text = "Folders need each other in a cycle: ";
    for (std::size_t i = 0; i < cycle->size(); ++i)
        text += (i == 0 ? "" : " \u2192 ") + platform::visible_text(folders[(*cycle)[i]].name);
    return text;
}

DependencyProblems dependency_problems(const FolderDependencies& dependencies,
                                       const std::vector<TerraformFolder>& folders,
                                       const std::vector<bool>& involved) {
    DependencyProblems problems;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!dependencies.bad_declarations[i]) continue;
        (involved[i] ? problems.errors : problems.warnings)
            .push_back(*dependencies.bad_declarations[i]);
    }
    const FolderNeeds needs = needs_of(dependencies);
    FolderNeeds among(needs.size());  // the graph between involved folders only
    for (std::size_t i = 0; i < needs.size(); ++i)
        if (involved[i])
            for (const std::size_t need : needs[i])
                if (involved[need]) among[i].push_back(need);
    const auto cycle_text = [&](const std::vector<std::size_t>& cycle) {
        std::string text = "Folders need each other in a cycle: ";
        for (std::size_t i = 0; i < cycle.size(); ++i)
            text += (i == 0 ? "" : " \u2192 ") + platform::visible_text(folders[cycle[i]].name);
        return text;
    };
    if (const auto cycle = find_cycle(among)) {
        problems.errors.push_back(cycle_text(*cycle));
    } else if (const auto elsewhere = find_cycle(needs)) {
        problems.warnings.push_back(cycle_text(*elsewhere));
    }
    return problems;
}

std::string shared_state_error(const FolderDependencies::SharedState& shared,
                               const std::vector<TerraformFolder>& folders) {
    std::vector<std::string> names;
    for (const std::size_t writer : shared.writers)
        names.push_back(platform::visible_text(folders[writer].name));
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list + (names.size() == 2 ? " both" : " all") + " write the state " +
           platform::visible_text(shared.address) + ": neither runs";
}
