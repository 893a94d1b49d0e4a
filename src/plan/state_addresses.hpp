#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/hcl/item_tree.hpp"

// Where Terraform state lives, as written in a folder's own files: the state its
// `terraform { backend "..." { ... } }` (or `cloud { ... }`) block writes, and the states its
// `data "terraform_remote_state"` blocks read. Both come out as one address text per state,
// so that a reader and a writer of the same state compare equal.
//
// Backend blocks are literal by Terraform's rules. A remote-state config may use variables:
// a reference to one, or a template of literal text and references, is resolved from the
// folder's own values; anything else (a function call, a local, a data source) is not
// resolved, and the reason says what stood in the way.
//
// Each reader takes a file's text or its item tree (hcl/item_tree.hpp), so that one reading of
// a file serves them all.

// A string value from the folder's variables: literal `default`s, then terraform.tfvars,
// then *.auto.tfvars in lexical order, then the run's vars file; the later source wins.
// The key kWorkspaceValue (no variable name holds a dot) is what terraform.workspace gives.
using VariableValues = std::map<std::string, std::string>;
inline constexpr const char* kWorkspaceValue = "terraform.workspace";

// The literal string defaults of the `variable "NAME" { default = ... }` blocks in `text`.
void read_variable_defaults(std::string_view text, VariableValues& values);
void read_variable_defaults(const hcl::Body& file, VariableValues& values);
// The literal string top-level attributes of a .tfvars file.
void read_tfvars(std::string_view text, VariableValues& values);
// The string, number and bool top-level values of a .tfvars.json file; nothing from a file
// that does not parse.
void read_tfvars_json(std::string_view text, VariableValues& values);

// The state a folder's backend (or cloud) block writes. `folder_dir` is the folder's path,
// for the local backend.
struct BackendState {
    bool has_block = false;                // the text has a backend or cloud block
    std::optional<std::string> address{};  // nothing when the block names no state this can see
    std::string type{};                    // "s3", "gcs", ... ("cloud" for a cloud block)
    std::string unplaced_reason{};         // why, when `address` is nothing
};
// What init adds to the block: the -backend-config settings (merged over the block's) and the
// workspace selected.
struct BackendContext {
    std::map<std::string, std::string> overrides{};
    std::string workspace = "default";
};
BackendState backend_state(std::string_view text, const std::string& folder_dir,
                           const BackendContext& context = {});
BackendState backend_state(const hcl::Body& file, const std::string& folder_dir,
                           const BackendContext& context = {});

// The settings one backend (or cloud) block gives init, by dotted name ("assume_role.role_arn"):
// the value where it is a literal string or number, nothing where it is another literal
// (a bool, a list) that is given all the same.
struct BackendSettings {
    bool has_block = false;
    std::string type{};  // "s3", "local", ... ("cloud" for a cloud block)
    std::map<std::string, std::optional<std::string>> values{};
};
BackendSettings backend_settings(const hcl::Body& file);
// The top-level settings of a -backend-config file, in the same form.
std::map<std::string, std::optional<std::string>> backend_file_settings(std::string_view text);
// The setting's value from the backend's own environment variable (TF_HTTP_ADDRESS for http's
// address), where the backend reads one and it is set.
std::optional<std::string> backend_environment_value(const std::string& type,
                                                     const std::string& key);

// The address a folder writes when none of its files has a backend block: the local state.
std::string default_state_address(const std::string& folder_dir,
                                  const std::string& workspace = "default");

struct RemoteStateRead {
    std::string name;                      // NAME of data "terraform_remote_state" "NAME"
    std::optional<std::string> address{};  // nothing when it could not be resolved
    std::string unresolved_reason{};       // why, when `address` is nothing
    // When the reason is a variable without a value: its name (a module library's callers
    // give it one).
    std::optional<std::string> missing_variable{};
};

// Every `data "terraform_remote_state"` block of `text` (inside `check` blocks too) that can
// have an instance, resolved with `values`.
// `folder_dir` is the reading folder's path: a local path is relative to it.
std::vector<RemoteStateRead> remote_state_reads(std::string_view text,
                                                const std::string& folder_dir,
                                                const VariableValues& values);
std::vector<RemoteStateRead> remote_state_reads(const hcl::Body& file,
                                                const std::string& folder_dir,
                                                const VariableValues& values);
// Whether `file` holds any such block: a module without one adds no read to its callers.
bool has_remote_state_reads(const hcl::Body& file);
// Whether a block's `count` is a literal zero or its `for_each` a literal `{}` or `[]` (either
// also as the result of a conditional on `true` or `false`): a block with no instance, which
// reads nothing. Any other count or for_each may make instances.
bool has_no_instances(const hcl::Body& block);

// A `module "NAME" { source = ... }` call, its inputs bound from the call's arguments:
// literals and what `values` resolves. `unbound`: the inputs whose argument could not be
// resolved, and why. `local`: the source is a path ("./..." or "../...").
struct ModuleCall {
    std::string name;
    std::string source{};
    VariableValues inputs{};
    std::map<std::string, std::string> unbound{};
    bool local = false;
    bool no_instances = false;  // has_no_instances(): the module reads nothing
};
// Every module call of `text`, local or fetched.
std::vector<ModuleCall> module_calls(std::string_view text, const VariableValues& values);
std::vector<ModuleCall> module_calls(const hcl::Body& file, const VariableValues& values);
