#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/environment_files.hpp"
#include "model/terraform_folder.hpp"
#include "plan/state_addresses.hpp"

// Which folders a folder needs applied before it: inferred from its
// `data "terraform_remote_state"` blocks matched against the other folders' backends, and
// declared in its `.tfrunner-after` file (one folder name per line, "#" starts a comment).

inline constexpr const char* kAfterFileName = ".tfrunner-after";

// Why a folder needs another. Code branches on the kind; prerequisite_reason words it.
enum class PrerequisiteKind {
    kReadsState,  // one of its terraform_remote_state blocks reads the state the other writes
    kDeclared,    // it lists the other in its .tfrunner-after
};

struct Prerequisite {
    std::size_t folder;  // position in the folder list
    PrerequisiteKind kind = PrerequisiteKind::kDeclared;
    std::string block{};  // kReadsState: the block that reads, "data.terraform_remote_state.net"
};

// "reads its state (data.terraform_remote_state.network)", "lists it in .tfrunner-after".
std::string prerequisite_reason(const Prerequisite& prerequisite);

struct FolderDependencies {
    // By position in the folder list, each prerequisite once, in the folder list's order.
    std::vector<std::vector<Prerequisite>> prerequisites;
    // By position: the remote-state blocks that could not be resolved, and why.
    std::vector<std::vector<std::string>> unresolved;
    // By position: the address of the state the folder writes; nothing when it cannot be
    // placed, and for a module copy.
    std::vector<std::optional<std::string>> writes;
    // By position: why the folder's backend names no state (empty when it does).
    std::vector<std::string> unplaced;
    // By position: the remote-state blocks whose state no folder here writes.
    std::vector<std::vector<std::string>> managed_elsewhere;
    // By position: the remote-state blocks whose state a configuration of the clone or a local
    // directory writes that is no folder of the list (the clone's top, a folder of only
    // *.tf.json, one reached through a link), with where it lies.
    struct UnlistedWriter {
        std::string block;
        std::string writer;
    };
    std::vector<std::vector<UnlistedWriter>> unlisted_writers;
    // By position: the files of the folder, of its variables and of the modules it calls that
    // were not read because of their size.
    std::vector<std::vector<std::string>> too_large;
    // By position: the error in the folder's `.tfrunner-after` file, if any (a name that
    // names no folder, a file over the cap or leading outside the clone).
    std::vector<std::optional<std::string>> bad_declarations;
    // Each state that more than one folder writes, with its writers.
    struct SharedState {
        std::string address;
        std::vector<std::size_t> writers;
    };
    std::vector<SharedState> shared_states;
};

// What a run hands Terraform from outside the folders, read here as Terraform reads it. The
// values of TF_VAR_*, TF_CLI_ARGS, TF_CLI_ARGS_init and TF_CLI_ARGS_plan come from the
// process environment.
struct DependencyInputs {
    std::optional<std::string> vars_file{};  // --vars-file, relative to each folder
    EnvironmentFiles files{};                // --backend-config, --tfvars
    std::string workspace = "default";       // TF_WORKSPACE
};

// The problems of `dependencies` as they concern the folders marked in `involved` (a
// selection and what it needs): a cycle among them or a bad declaration of theirs is an
// error; elsewhere it is a warning. Each text names what it concerns.
struct DependencyProblems {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
DependencyProblems dependency_problems(const FolderDependencies& dependencies,
                                       const std::vector<TerraformFolder>& folders,
                                       const std::vector<bool>& involved);

// What a run touches, marked by position: the folders at `positions` and, transitively, what
// they need (`reverse`, as for destroy: what needs them).
std::vector<bool> involved_folders(const FolderDependencies& dependencies,
                                   const std::vector<std::size_t>& positions, bool reverse);

// Logs dependency_problems() for a run that touches `involved`: each WARNING, then each ERROR.
// False when there is an error: the run stops before any folder starts.
bool check_dependency_problems(const FolderDependencies& dependencies,
                               const std::vector<TerraformFolder>& folders,
                               const std::vector<bool>& involved);

// The ERROR for a state that several folders write ("network and network-eu both write the
// state local:/…: neither runs").
std::string shared_state_error(const FolderDependencies::SharedState& shared,
                               const std::vector<TerraformFolder>& folders);

// The graph of `dependencies`: for each folder, the positions of the folders it needs.
std::vector<std::vector<std::size_t>> needs_of(const FolderDependencies& dependencies);

// The ERROR for a cycle among the folders ("Folders need each other in a cycle: a → b → a"),
// or nothing when there is none.
std::optional<std::string> cycle_error(const FolderDependencies& dependencies,
                                       const std::vector<TerraformFolder>& folders);

// Reads every folder's files, once per run: whoever needs the result is handed it. A bad
// `.tfrunner-after` file is noted in `bad_declarations`, never thrown.
FolderDependencies find_folder_dependencies(const std::vector<TerraformFolder>& folders,
                                            const DependencyInputs& inputs);

// Logs, for the folders at `positions`, what the inference could not see: each file not read
// for its size (WARNING), each read not
// resolved and each backend whose state cannot be placed (WARNING, with the reason), each read
// of a state no folder here writes (INFO, managed elsewhere), then one WARNING line that counts
// them and says how to fix them. A read of a state written by a configuration that is no
// folder of the list is INFO with where it lies.
void log_inference_gaps(const FolderDependencies& dependencies,
                        const std::vector<TerraformFolder>& folders,
                        const std::vector<std::size_t>& positions);

// The backend settings this run gives the folder's init: its backend block (override files
// last), then -backend-config in TF_CLI_ARGS and TF_CLI_ARGS_init (relative to the folder),
// then the run's --backend-config, each file's settings or KEY=VALUE, the later winning. The
// backend's own environment variables are not among them (backend_environment_value).
BackendSettings run_backend_settings(const TerraformFolder& folder,
                                     const FolderEnvironment& environment);
