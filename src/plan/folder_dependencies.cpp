#include "plan/folder_dependencies.hpp"

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "model/error.hpp"
#include "model/variables_file.hpp"
#include "plan/configuration_files.hpp"
#include "plan/folder_graph.hpp"
#include "plan/hcl/item_tree.hpp"
#include "plan/resolved_paths.hpp"
#include "plan/state_addresses.hpp"
#include "plan/terraform_cli_args.hpp"
#include "plan/unlisted_writers.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/signals/side_by_side.hpp"
#include "platform/terminal/logging.hpp"
#include "text/secret_masking.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// The text of a regular file; empty for anything else or over the cap (the readers of
// configuration name such a file).
std::string read_small_file(const std::string& path) {
    return read_configuration_text(path).value_or("");
}

struct FolderFiles {
    std::vector<hcl::Body> terraform;  // its configuration, override files merged
    VariableValues values;
    std::vector<std::string> too_large;  // the files left unread for their size, as shown
    std::vector<ModuleCall> calls;       // its module calls, local or fetched
};

// The folder's entries that Terraform or its variables rule reads: *.tf, *.tf.json, *.tfvars
// and *.tfvars.json, sorted.
std::vector<std::string> configuration_and_variables_files(const std::string& folder_path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_path, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.ends_with(".tf") || name.ends_with(".tf.json") || name.ends_with(".tfvars") ||
            name.ends_with(".tfvars.json"))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's entries as discovery listed them, where it did: the same names, sorted.
std::vector<std::string> listed_files(const TerraformFolder& folder) {
    if (!folder.reader_files) return configuration_and_variables_files(folder.path);
    std::vector<std::string> names = folder.terraform_files;
    for (const std::string& name : *folder.reader_files) {
        if (name.ends_with(".tf.json") || name.ends_with(".tfvars.json")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A variables file of either syntax into `values`; one over the cap into `too_large`, as
// `shown`. A relative path is taken from dir_fd.
void read_values_file(int dir_fd, const std::string& path, const std::string& shown,
                      VariableValues& values, std::vector<std::string>& too_large) {
    const std::optional<std::string> text = read_configuration_text_at(dir_fd, path);
    if (!text) {
        too_large.push_back(shown);
    } else if (path.ends_with(".json")) {
        read_tfvars_json(*text, values);
    } else {
        read_tfvars(*text, values);
    }
}

// TF_VAR_name from the environment.
void read_environment_values(VariableValues& values) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("TF_VAR_")) continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // 7 is the length of "TF_VAR_". The first "=" ends the name, so "TF_VAR_tag=a=b" sets tag
        // to "a=b".
        values[std::string(text.substr(7, equals - 7))] = std::string(text.substr(equals + 1));
    }
}

// The folder's values in Terraform's order, the later source winning: variable defaults,
// TF_VAR_*, terraform.tfvars, terraform.tfvars.json, *.auto.tfvars(.json) by name, then the
// command line's -var-file files: TF_CLI_ARGS(_plan), --vars-file, --tfvars.
FolderFiles read_folder(const TerraformFolder& folder, const DependencyInputs& inputs,
                        const FolderEnvironment& environment,
                        const std::vector<std::string>& plan_args) {
    FolderFiles files;
    const std::vector<std::string> listed = listed_files(folder);
    // Every file of the folder opened from its descriptor, not by a path walked again.
    const platform::UniqueFd folder_fd(open(folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int dir_fd = folder_fd.valid() ? folder_fd.get() : -1;
    Configuration configuration = read_configuration_at(dir_fd, folder.path, listed);
    files.terraform = std::move(configuration.files);
    for (const std::string& name : configuration.too_large)
        files.too_large.push_back(folder.name + "/" + name);
    for (const hcl::Body& file : files.terraform) read_variable_defaults(file, files.values);
    read_environment_values(files.values);
    std::vector<std::string> auto_files;
    const auto read_own_values = [&](const std::string& name) {
        const std::string shown = folder.name + "/" + name;
        if (dir_fd >= 0) {
            read_values_file(dir_fd, name, shown, files.values, files.too_large);
        } else {
            read_values_file(AT_FDCWD, platform::join_path(folder.path, name), shown, files.values,
                             files.too_large);
        }
    };
    for (const char* name : {"terraform.tfvars", "terraform.tfvars.json"}) {
        if (std::binary_search(listed.begin(), listed.end(), name)) read_own_values(name);
    }
    for (const std::string& name : listed)
        if (name.ends_with(".auto.tfvars") || name.ends_with(".auto.tfvars.json"))
            auto_files.push_back(name);
    for (const std::string& name : auto_files) read_own_values(name);
    for (const std::string& value : flag_values(plan_args, "var-file")) read_own_values(value);
    for (const std::string& assignment : flag_values(plan_args, "var")) {
        const std::size_t equals = assignment.find('=');
        if (equals != std::string::npos)
            files.values[assignment.substr(0, equals)] = assignment.substr(equals + 1);
    }
    if (vars_file_admitted(folder.path, inputs.vars_file)) read_own_values(*inputs.vars_file);
    for (const std::string& path : environment.var_files)
        read_values_file(AT_FDCWD, path, path, files.values, files.too_large);
    files.values[kWorkspaceValue] = inputs.workspace;
    return files;
}

// A local module's configuration, read.
struct Module {
    std::vector<hcl::Body> files;
    bool reads_remote_state = false;       // holds a data "terraform_remote_state" block
    std::vector<std::string> too_large{};  // its files left unread for their size, as shown
};

// The directory of the local module at `source` from the folder; nothing when it lies
// outside the clone (when the clone is known).
std::optional<std::string> module_directory(const std::filesystem::path& clone_root,
                                            const std::string& folder_path,
                                            const std::string& source) {
    const std::filesystem::path directory =
        (std::filesystem::path(folder_path) / source).lexically_normal();
    if (!clone_root.empty() && !platform::path_below(clone_root, directory)) return std::nullopt;
    return directory.string();
}

// A module directory's configuration; no files when it is no directory. Its files too large
// to read are shown below the clone, when the clone is known.
Module read_module(const std::filesystem::path& clone_root,
                   const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    Configuration configuration = read_configuration(directory.string(), names);
    Module module{.files = std::move(configuration.files)};
    const std::filesystem::path shown =
        clone_root.empty() ? directory : directory.lexically_relative(clone_root);
    for (const std::string& name : configuration.too_large)
        module.too_large.push_back((shown / name).string());
    module.reads_remote_state =
        std::any_of(module.files.begin(), module.files.end(), has_remote_state_reads);
    return module;
}

// Where init puts its copy of the module a folder's call NAME fetches, from the folder.
std::string fetched_module_dir(const std::string& call) {
    return ".terraform/modules/" + call;
}

// A read's reason inside a module, naming the call whose argument stood in the way.
std::string with_call_named(const std::string& reason, const ModuleCall* call) {
    if (call == nullptr) return reason;
    const std::size_t at = reason.find("var.");
    if (at == std::string::npos) return reason;
    const std::size_t end = reason.find(',', at);
    if (end == std::string::npos) return reason;
    const std::string input = reason.substr(at + 4, end - at - 4);
    const auto unbound = call->unbound.find(input);
    if (unbound == call->unbound.end())
        return reason.substr(0, end) + ", which the call module." + call->name + " does not set";
    return reason.substr(0, end) + ", which the call module." + call->name + " sets with " +
           unbound->second;
}

// The backend settings init receives besides the block: TF_CLI_ARGS(_init) first, then
// --backend-config, each file's settings or KEY=VALUE, the later winning.
std::map<std::string, std::string> backend_overrides(const TerraformFolder& folder,
                                                     const FolderEnvironment& environment,
                                                     const std::vector<std::string>& init_args) {
    std::map<std::string, std::string> overrides;
    // Values from TF_CLI_ARGS are looked up from the folder, where init runs; those of the
    // environment are taken as they stand.
    const auto add = [&](const std::string& value, bool relative_to_folder) {
        const std::string path =
            relative_to_folder ? platform::join_path(folder.path, value) : value;
        // The file test comes first, so a value containing "=" that happens to name an existing
        // file is read as a file. A value that is neither a file nor KEY=VALUE adds nothing.
        if (platform::path_exists(path)) {
            VariableValues settings;
            read_tfvars(read_small_file(path), settings);
            for (auto& [key, setting] : settings) overrides[key] = std::move(setting);
        } else if (const std::size_t equals = value.find('='); equals != std::string::npos) {
            overrides[value.substr(0, equals)] = value.substr(equals + 1);
        }
    };
    for (const std::string& value : flag_values(init_args, "backend-config")) add(value, true);
    for (const std::string& value : environment.backend_configs) add(value, false);
    return overrides;
}

void add_prerequisite(std::vector<Prerequisite>& into, Prerequisite prerequisite) {
    for (const Prerequisite& known : into)
        if (known.folder == prerequisite.folder) return;
    into.push_back(std::move(prerequisite));
}

// The folder whose init made `name`, a copy of a module under its .terraform folder; nothing
// for a folder of the clone's own.
std::optional<std::string> module_copy_owner(const std::string& name) {
    // A copy directly under the clone's root has an owner with an empty name, which differs from
    // having no owner.
    if (name.rfind(".terraform/", 0) == 0) return std::string();
    // The first match counts, so a copy nested in another copy goes to the outermost folder:
    // "apps/web/.terraform/modules/net" belongs to "apps/web".
    const std::size_t at = name.find("/.terraform/");
    if (at == std::string::npos) return std::nullopt;
    return name.substr(0, at);
}

// The clone the folder belongs to: its path less its name.
std::string clone_of(const TerraformFolder& folder) {
    if (folder.path.size() > folder.name.size() && folder.path.ends_with(folder.name))
        return folder.path.substr(0, folder.path.size() - folder.name.size() - 1);
    return folder.path;
}

// The text of a .tfrunner-after file. A file that is not what it should be is an error that
// names it and shows none of its content: one that leads outside the clone, one over the cap.
Expected<std::string> read_after_text(const TerraformFolder& folder, const std::string& path) {
    const std::string shown = visible_text(folder.name + "/" + kAfterFileName);
    const std::optional<std::string> resolved = platform::real_path(path);
    const std::optional<std::string> root = platform::real_path(clone_of(folder));
    // The clone's root itself is no file of a folder's: only what lies below it.
    const std::optional<std::string> inside =
        resolved && root ? platform::path_below(*root, *resolved) : std::nullopt;
    if (!inside || inside->empty())
        return error(ErrorKind::kOutsideClone, shown + " leads outside the clone: not read");
    std::optional<std::string> read = read_configuration_text(*resolved);
    if (!read)
        return error(ErrorKind::kInvalid,
                     shown + " is larger than " + kMaxConfigurationFileText + ": not read");
    std::string text = std::move(*read);
    // An editor's byte-order mark is no part of the first name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

// The text of `folder`'s .tfrunner-after file; nothing when it has none.
Expected<std::optional<std::string>> after_file_text(const TerraformFolder& folder) {
    const std::string path = platform::join_path(folder.path, kAfterFileName);
    if (folder.reader_files && std::find(folder.reader_files->begin(), folder.reader_files->end(),
                                         kAfterFileName) == folder.reader_files->end())
        return std::nullopt;  // not in the folder's listing
    if (!platform::path_exists(path)) return std::nullopt;
    return read_after_text(folder, path).map([](std::string text) {
        return std::optional<std::string>(std::move(text));
    });
}

// What `folder`'s .tfrunner-after text declares: the folders its lines name, in order, up to
// the first line that names none, and then that line's error.
struct Declared {
    std::vector<std::size_t> folders;
    std::optional<Error> error{};
};

Declared declared_after(const TerraformFolder& folder, const std::string& text,
                        const std::map<std::string, std::size_t>& position_of) {
    Declared declared;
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
        line = trim(line, kLineBlanks);
        if (line.empty()) continue;
        const auto found = position_of.find(std::string(line));
        if (found == position_of.end()) {
            declared.error = Error{ErrorKind::kNotFound,
                                   visible_text(folder.name + "/" + kAfterFileName) + " line " +
                                       std::to_string(line_number) + ": no folder named " +
                                       visible_text(std::string(line))};
            break;
        }
        declared.folders.push_back(found->second);
    }
    return declared;
}

// A remote-state read inside a module copy is a read of the folder that calls the module; its
// address depends on what that folder passes in, so it stays unresolved, with the reason.
void note_reads_in_module_copy(const TerraformFolder& copy,
                               const std::vector<RemoteStateRead>& reads,
                               const std::map<std::string, std::size_t>& position_of,
                               FolderDependencies& found) {
    const std::string owner_name = *module_copy_owner(copy.name);
    const auto owner = position_of.find(owner_name);
    if (owner == position_of.end()) return;
    // A module the folder calls itself is read through its call, with the call's inputs.
    const std::string module =
        owner_name.empty() ? copy.name : copy.name.substr(owner_name.size() + 1);
    const std::string key = module.substr(std::min(module.size(), fetched_module_dir("").size()));
    if (module == fetched_module_dir(key) && key.find_first_of("./") == std::string::npos) return;
    for (const RemoteStateRead& read : reads) {
        found.unresolved[owner->second].push_back(
            "data.terraform_remote_state." + read.name + " in the module copy " + copy.name +
            ": reads inside a called module are not followed");
    }
}

// The folders discovery listed, and the directories above them, are directories and no
// links where the clone's own path is: discovery never walks through a link.
void remember_listed_directories(const std::vector<TerraformFolder>& folders,
                                 ResolvedPathMemory& memory) {
    std::string root;
    bool resolved_root = false;
    for (const TerraformFolder& folder : folders) {
        if (!folder.reader_files) continue;
        const std::string clone = clone_of(folder);
        if (clone != root) {
            root = clone;
            resolved_root = platform::real_path(root) == root;
        }
        if (!resolved_root) continue;
        for (std::string dir = folder.path;
             dir.size() > root.size() && !memory.known_directory(dir); dir.resize(dir.rfind('/'))) {
            memory.add_directory(dir);
        }
    }
}

// Enough threads to keep the file system busy, one per 64 folders, and never more than
// the machine has cores.
unsigned reader_threads(std::size_t folders) {
    constexpr unsigned kMaxReaders = 8;
    constexpr std::size_t kFoldersPerReader = 64;
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::min<std::size_t>({kMaxReaders, cores, folders / kFoldersPerReader + 1}));
}

// The folder's backend: the last backend block wins, as override files come last.
BackendState folder_backend(const TerraformFolder& folder, const FolderFiles& files,
                            const BackendContext& context) {
    BackendState backend;
    for (const hcl::Body& file : files.terraform) {
        BackendState here = backend_state(file, folder.path, context);
        if (here.has_block) backend = std::move(here);
    }
    return backend;
}

// A read of a state no listed folder writes, waiting to be placed.
struct UnmatchedRead {
    std::size_t reader;
    std::string block;
    std::string address;
};

// The state addresses with more than one writer, each with its writers in folder order.
std::vector<FolderDependencies::SharedState> shared_states_of(
    const std::multimap<std::string, std::size_t>& writers) {
    std::vector<FolderDependencies::SharedState> shared_states;
    for (auto first = writers.begin(); first != writers.end();) {
        const auto last = writers.upper_bound(first->first);
        if (std::next(first) != last) {
            FolderDependencies::SharedState shared{first->first, {}};
            for (auto writer = first; writer != last; ++writer)
                shared.writers.push_back(writer->second);
            shared_states.push_back(std::move(shared));
        }
        first = last;
    }
    return shared_states;
}

// Each unmatched read goes to its reader: with the unlisted configuration that writes its
// state where `outside` names one, else as managed elsewhere.
void place_unmatched_reads(std::vector<UnmatchedRead> unmatched,
                           const std::map<std::string, std::string>& outside,
                           FolderDependencies& found) {
    for (UnmatchedRead& read : unmatched) {
        const auto writer = outside.find(read.address);
        if (writer == outside.end()) {
            found.managed_elsewhere[read.reader].push_back(std::move(read.block));
        } else {
            found.unlisted_writers[read.reader].push_back({std::move(read.block), writer->second});
        }
    }
}

// What a call outside the clone reads: nothing.
const Module kNoModule{};

// What the reading pass learns of one folder: all the match needs, so that the match reads
// nothing.
struct FolderRead {
    FolderFiles files;
    bool module_copy = false;  // a copy of a module under .terraform/: no writer or reader
    bool has_backend_block = false;
    std::optional<std::string> writes;   // the state it writes, when it can be placed
    std::string unplaced;                // why not, for a backend block that names none
    std::vector<RemoteStateRead> reads;  // the reads in its own files
    // For each of files.calls, in order: the module it calls and the reads in it, with the
    // call's values (none for a module that reads no state, or a call with no instances).
    struct CallRead {
        const Module* module = &kNoModule;
        std::vector<RemoteStateRead> reads{};
    };
    std::vector<CallRead> calls;
    Expected<std::optional<std::string>> after_text = std::nullopt;  // its .tfrunner-after
};

// The folder's own files, the state it writes and the reads in it; its after-file's text.
FolderRead read_folder_and_state(const TerraformFolder& folder, const DependencyInputs& inputs,
                                 const std::vector<std::string>& init_args,
                                 const std::vector<std::string>& plan_args) {
    FolderRead read;
    const FolderEnvironment environment =
        inputs.files.empty() ? FolderEnvironment{} : folder_environment(inputs.files, folder.path);
    read.files = read_folder(folder, inputs, environment, plan_args);
    for (const hcl::Body& file : read.files.terraform)
        for (RemoteStateRead& state_read : remote_state_reads(file, folder.path, read.files.values))
            read.reads.push_back(std::move(state_read));
    // Module copies under .terraform/ belong to the folder that called them: never writers
    // or readers of their own.
    read.module_copy = module_copy_owner(folder.name).has_value();
    if (read.module_copy) return read;
    for (const hcl::Body& file : read.files.terraform)
        for (ModuleCall& call : module_calls(file, read.files.values))
            read.files.calls.push_back(std::move(call));
    const BackendState backend =
        folder_backend(folder, read.files,
                       {.overrides = backend_overrides(folder, environment, init_args),
                        .workspace = inputs.workspace});
    read.has_backend_block = backend.has_block;
    // Without any backend block a folder writes the local state.
    if (backend.has_block) {
        read.writes = backend.address;
        if (!backend.address)
            read.unplaced = "backend \"" + backend.type + "\": " + backend.unplaced_reason;
    } else {
        read.writes = default_state_address(folder.path, inputs.workspace);
    }
    read.after_text = after_file_text(folder);
    return read;
}

// The reads inside the module a folder's call names, with the call's values: Terraform runs in
// the folder, so a local path in them is still relative to it. A fetched module is read in the
// copy init made of it; before init there is none to read.
std::vector<RemoteStateRead> reads_in_call(const TerraformFolder& folder, const ModuleCall& call,
                                           const Module& module, const std::string& workspace) {
    std::vector<RemoteStateRead> reads;
    // Most modules read no state; one called with count = 0 reads nothing.
    if (!module.reads_remote_state || call.no_instances) return reads;
    VariableValues values;
    for (const hcl::Body& module_file : module.files) read_variable_defaults(module_file, values);
    for (const auto& [name, value] : call.inputs) values[name] = value;
    values[kWorkspaceValue] = workspace;
    for (const hcl::Body& module_file : module.files)
        for (RemoteStateRead& state_read : remote_state_reads(module_file, folder.path, values))
            reads.push_back(std::move(state_read));
    return reads;
}

// All the reading pass read: each folder's, and every module the folders call, read once
// however many call it (in a large repository thousands of folders call the same few hundred
// modules). The folders' calls point into `modules`.
struct ReadClone {
    std::vector<Module> modules;
    std::vector<FolderRead> folders;
};

// The reading pass: every folder's files side by side (reading thousands of small files is
// mostly waiting on the file system), then every module they call, then the reads in those
// modules as each call sets them.
ReadClone read_folders(const std::vector<TerraformFolder>& folders,
                       const DependencyInputs& inputs) {
    const std::vector<std::string> init_args = environment_cli_args("init");
    const std::vector<std::string> plan_args = environment_cli_args("plan");
    ReadClone clone;
    std::vector<FolderRead>& read = clone.folders;
    read.resize(folders.size());
    platform::side_by_side(folders.size(), reader_threads(folders.size()), [&](std::size_t i) {
        read[i] = read_folder_and_state(folders[i], inputs, init_args, plan_args);
    });
    // Each module directory once, in the order of its first call.
    const std::filesystem::path clone_root =
        std::filesystem::path(inputs.files.clone_root).lexically_normal();
    std::vector<std::string> directories;
    std::unordered_map<std::string, std::size_t> index_of;
    std::vector<std::vector<std::optional<std::size_t>>> module_of(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const ModuleCall& call : read[i].files.calls) {
            const std::optional<std::string> directory =
                module_directory(clone_root, folders[i].path,
                                 call.local ? call.source : fetched_module_dir(call.name));
            if (!directory) {
                module_of[i].emplace_back();
                continue;
            }
            const auto [entry, added] = index_of.try_emplace(*directory, directories.size());
            if (added) directories.push_back(*directory);
            module_of[i].emplace_back(entry->second);
        }
    }
    clone.modules.resize(directories.size());
    platform::side_by_side(
        directories.size(), reader_threads(directories.size()),
        [&](std::size_t m) { clone.modules[m] = read_module(clone_root, directories[m]); });
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (const std::optional<std::size_t>& module : module_of[i])
            read[i].calls.push_back({.module = module ? &clone.modules[*module] : &kNoModule});
    platform::side_by_side(folders.size(), reader_threads(folders.size()), [&](std::size_t i) {
        for (std::size_t c = 0; c < read[i].calls.size(); ++c)
            read[i].calls[c].reads = reads_in_call(folders[i], read[i].files.calls[c],
                                                   *read[i].calls[c].module, inputs.workspace);
    });
    return clone;  // moved: the modules stay where the calls point
}

// What the match makes of the reading: everything but where the states no listed folder
// writes come from.
struct Matched {
    FolderDependencies found;
    std::vector<UnmatchedRead> unmatched;
};

// Each read matched to the folders that write its state, each declaration to the folder it
// names: from what read_folders read, reading nothing.
Matched match_reads(const std::vector<TerraformFolder>& folders,
                    const std::vector<FolderRead>& read) {
    Matched matched;
    FolderDependencies& found = matched.found;
    found.prerequisites.resize(folders.size());
    found.unresolved.resize(folders.size());
    found.writes.resize(folders.size());
    found.unplaced.resize(folders.size());
    found.managed_elsewhere.resize(folders.size());
    found.unlisted_writers.resize(folders.size());
    found.bad_declarations.resize(folders.size());
    found.too_large.resize(folders.size());
    std::multimap<std::string, std::size_t> writers;  // state address -> folder
    std::map<std::string, std::size_t> position_of;
    std::set<std::filesystem::path> called_modules;  // local module directories, as called
    for (std::size_t i = 0; i < folders.size(); ++i) {
        found.writes[i] = read[i].writes;
        found.unplaced[i] = read[i].unplaced;
        found.too_large[i] = read[i].files.too_large;
        position_of.emplace(folders[i].name, i);
        for (const ModuleCall& call : read[i].files.calls) {
            if (call.local)
                called_modules.insert(
                    (std::filesystem::path(folders[i].path) / call.source).lexically_normal());
        }
        if (found.writes[i]) writers.emplace(*found.writes[i], i);
    }
    found.shared_states = shared_states_of(writers);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (read[i].module_copy) {
            note_reads_in_module_copy(folders[i], read[i].reads, position_of, found);
            continue;
        }
        // A module library that some folder calls and that has no backend of its own gets its
        // variables from its callers: they have no value of their own to miss.
        const bool library =
            !read[i].has_backend_block &&
            called_modules.count(std::filesystem::path(folders[i].path).lexically_normal()) != 0;
        std::vector<Prerequisite> inferred;
        const auto take = [&](const std::vector<RemoteStateRead>& reads, const std::string& prefix,
                              const ModuleCall* call) {
            for (const RemoteStateRead& state_read : reads) {
                const std::string block = prefix + "data.terraform_remote_state." + state_read.name;
                if (!state_read.address) {
                    if (library && state_read.missing_variable) continue;
                    found.unresolved[i].push_back(
                        block + ": " + with_call_named(state_read.unresolved_reason, call));
                    continue;
                }
                const auto [first, last] = writers.equal_range(*state_read.address);
                if (first == last) matched.unmatched.push_back({i, block, *state_read.address});
                for (auto writer = first; writer != last; ++writer)
                    if (writer->second != i)
                        inferred.push_back({.folder = writer->second,
                                            .kind = PrerequisiteKind::kReadsState,
                                            .block = block});
            }
        };
        take(read[i].reads, "", nullptr);
        for (std::size_t c = 0; c < read[i].calls.size(); ++c) {
            const ModuleCall& call = read[i].files.calls[c];
            for (const std::string& name : read[i].calls[c].module->too_large)
                if (std::find(found.too_large[i].begin(), found.too_large[i].end(), name) ==
                    found.too_large[i].end())
                    found.too_large[i].push_back(name);
            take(read[i].calls[c].reads, "module." + call.name + ".", &call);
        }
        std::vector<Prerequisite>& prerequisites = found.prerequisites[i];
        for (Prerequisite& prerequisite : inferred)
            add_prerequisite(prerequisites, std::move(prerequisite));
        if (!read[i].after_text) {
            found.bad_declarations[i] = read[i].after_text.error().message;
        } else if (*read[i].after_text) {
            const Declared declared = declared_after(folders[i], **read[i].after_text, position_of);
            for (const std::size_t folder : declared.folders)
                add_prerequisite(prerequisites,
                                 {.folder = folder, .kind = PrerequisiteKind::kDeclared});
            if (declared.error) found.bad_declarations[i] = declared.error->message;
        }
        std::stable_sort(
            prerequisites.begin(), prerequisites.end(),
            [](const Prerequisite& a, const Prerequisite& b) { return a.folder < b.folder; });
    }
    return matched;
}

}  // namespace

std::string prerequisite_reason(const Prerequisite& prerequisite) {
    switch (prerequisite.kind) {
        case PrerequisiteKind::kReadsState:
            return "reads its state (" + prerequisite.block + ")";
        case PrerequisiteKind::kDeclared:
            break;
    }
    return std::string("lists it in ") + kAfterFileName;
}

FolderDependencies find_folder_dependencies(const std::vector<TerraformFolder>& folders,
                                            const DependencyInputs& inputs) {
    ResolvedPathMemory known_directories;
    remember_listed_directories(folders, known_directories);
    const ReadClone read = read_folders(folders, inputs);
    Matched matched = match_reads(folders, read.folders);
    // Writers of the states no folder writes, where there are any: the clone's other
    // configurations, or a local state's own directory.
    std::set<std::string> addresses;
    for (const UnmatchedRead& unmatched : matched.unmatched) addresses.insert(unmatched.address);
    const std::string clone_root = !inputs.files.clone_root.empty() ? inputs.files.clone_root
                                   : folders.empty()                ? std::string()
                                                                    : clone_of(folders[0]);
    std::vector<std::string> listed;
    listed.reserve(folders.size());
    for (const TerraformFolder& folder : folders) listed.push_back(folder.path);
    const std::map<std::string, std::string> outside =
        unlisted_writers(clone_root, listed, addresses, inputs.workspace);
    place_unmatched_reads(std::move(matched.unmatched), outside, matched.found);
    return std::move(matched.found);
}

// Drops the reasons and keeps the positions, in the ascending order that find_folder_dependencies
// leaves. Element i still stands for folder i.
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
        text += (i == 0 ? "" : " \u2192 ") + visible_text(folders[(*cycle)[i]].name);
    return text;
}

void log_inference_gaps(const FolderDependencies& dependencies,
                        const std::vector<TerraformFolder>& folders,
                        const std::vector<std::size_t>& positions) {
    std::size_t reads = 0;
    std::size_t backends = 0;
    std::vector<bool> told(folders.size(), false);
    std::set<std::string> named_files;  // a module's file is named once, however many call it
    for (const std::size_t position : positions) {
        if (position >= folders.size() || told[position]) continue;
        told[position] = true;
        const std::string name = visible_text(folders[position].name);
        for (const std::string& file : dependencies.too_large[position])
            if (named_files.insert(file).second)
                platform::log_warning("Order not inferred from " + visible_text(file) +
                                      ": the file is larger than " + kMaxConfigurationFileText +
                                      ", not read");
        for (const std::string& unresolved : dependencies.unresolved[position]) {
            platform::log_warning("Order not inferred for " + name + ": " +
                                  visible_text(unresolved));
            ++reads;
        }
        if (!dependencies.unplaced[position].empty()) {
            platform::log_warning("State of " + name + " cannot be placed: " +
                                  visible_text(dependencies.unplaced[position]));
            ++backends;
        }
        for (const std::string& block : dependencies.managed_elsewhere[position])
            platform::log_info(name + " reads a state no folder here writes (" +
                               visible_text(block) + "): managed elsewhere");
        for (const auto& [block, writer] : dependencies.unlisted_writers[position])
            platform::log_info(
                name + " reads the state that " +
                (writer == "." ? std::string("the clone's top level") : visible_text(writer)) +
                " writes, which is not a folder tfrunner runs (" + visible_text(block) + ")");
    }
    if (reads + backends == 0) return;
    const auto counted = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    std::string what;
    if (reads > 0) what = counted(reads, "remote-state read", "remote-state reads");
    if (backends > 0)
        what += (what.empty() ? "" : " and ") + counted(backends, "backend", "backends");
    platform::log_warning("Order not inferred for " + what +
                          ": give the values (--tfvars, TF_VAR_name, --backend-config) or "
                          "declare the order in " +
                          kAfterFileName);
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
            text += (i == 0 ? "" : " \u2192 ") + visible_text(folders[cycle[i]].name);
        return text;
    };
    if (const auto cycle = find_cycle(among)) {
        problems.errors.push_back(cycle_text(*cycle));
    } else if (const auto elsewhere = find_cycle(needs)) {
        problems.warnings.push_back(cycle_text(*elsewhere));
    }
    return problems;
}

std::vector<bool> involved_folders(const FolderDependencies& dependencies,
                                   const std::vector<std::size_t>& positions, bool reverse) {
    std::vector<bool> involved(dependencies.prerequisites.size(), false);
    for (const std::size_t folder : with_dependencies(positions, needs_of(dependencies), reverse))
        involved[folder] = true;
    return involved;
}

bool check_dependency_problems(const FolderDependencies& dependencies,
                               const std::vector<TerraformFolder>& folders,
                               const std::vector<bool>& involved) {
    const DependencyProblems problems = dependency_problems(dependencies, folders, involved);
    for (const std::string& warning : problems.warnings) platform::log_warning(warning);
    for (const std::string& error : problems.errors) platform::log_error(error);
    return problems.errors.empty();
}

std::string shared_state_error(const FolderDependencies::SharedState& shared,
                               const std::vector<TerraformFolder>& folders) {
    std::vector<std::string> names;
    for (const std::size_t writer : shared.writers)
        names.push_back(visible_text(folders[writer].name));
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    const bool two = names.size() == 2;
    return list + (two ? " both" : " all") + " write the state " +
           visible_text(masked_credentials(shared.address)) +
           (two ? ": neither runs" : ": none of them runs");
}

BackendSettings run_backend_settings(const TerraformFolder& folder,
                                     const FolderEnvironment& environment) {
    BackendSettings backend;
    for (const hcl::Body& file :
         read_configuration(folder.path, configuration_and_variables_files(folder.path)).files) {
        BackendSettings here = backend_settings(file);
        if (here.has_block) backend = std::move(here);
    }
    if (!backend.has_block) return backend;
    const auto add = [&](const std::string& value, bool relative_to_folder) {
        const std::string path =
            relative_to_folder ? platform::join_path(folder.path, value) : value;
        if (platform::path_exists(path)) {
            for (auto& [key, setting] : backend_file_settings(read_small_file(path)))
                backend.values[key] = std::move(setting);
        } else if (const std::size_t equals = value.find('='); equals != std::string::npos) {
            backend.values[value.substr(0, equals)] = value.substr(equals + 1);
        }
    };
    for (const std::string& value : flag_values(environment_cli_args("init"), "backend-config"))
        add(value, true);
    for (const std::string& value : environment.backend_configs) add(value, false);
    return backend;
}
