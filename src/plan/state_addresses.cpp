/*
 * Turns parsed HCL into address texts such as "s3|bucket|key" that can be compared as plain
 * strings. Expressions go through resolve, which gives a value or a reason; add_setting and
 * settings_of_body collect the results under dotted names, and state_address joins them in the
 * layout of the backend type. Backend blocks and remote-state reads both end in state_address,
 * which is what makes a writer and a reader of one state come out equal. The variable readers fill
 * a map the caller owns, and a later call overwrites what an earlier one stored, so the order of
 * calls decides which source wins.
 */
#include "plan/state_addresses.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "plan/hcl/module_sources.hpp"
#include "plan/resolved_paths.hpp"

namespace {

using hcl::Body;
using hcl::Expression;
using hcl::ExpressionKind;
using hcl::Item;

// An expression's value, or why there is none.
struct Resolved {
    std::optional<std::string> value;
    std::string reason{};
    // The variable whose missing value is the reason, when it is: code asks this, never the
    // reason's words.
    std::optional<std::string> missing_variable{};
};

// What an expression that is not resolved is made of, in the words of the log.
std::string what_it_is(std::string_view head, bool calls) {
    // The head is tested before the calls flag: an expression that starts at a local is reported
    // as a local value even if it also calls a function.
    if (head == "local") return "a local value";
    if (head == "data") return "a data source";
    if (calls) return "a function call";
    return "an expression";
}

// A missing variable is reported twice, in words for the log and as a bare name in
// missing_variable, so that callers can act on it without reading the text.
Resolved variable(std::string_view name, const VariableValues& values) {
    const auto found = values.find(std::string(name));
    if (found == values.end())
        return {std::nullopt, "var." + std::string(name) + ", which has no value",
                std::string(name)};
    return {found->second};
}

// terraform.workspace: the run's workspace, "default" unless the values name another.
Resolved current_workspace(const VariableValues& values) {
    const auto found = values.find(kWorkspaceValue);
    return {found == values.end() ? std::string("default") : found->second};
}

// Declared ahead of its body because templates resolve their parts through it, and it resolves
// templates.
Resolved resolve(const Expression& expression, const VariableValues& values);

// A reference: var.NAME and terraform.workspace have values here.
Resolved resolve_reference(const std::vector<std::string>& names, const VariableValues& values) {
    // Only the exact two-part forms have values here: var.env resolves, while var.net.id has three
    // names and falls through to "an expression". The list must hold at least one name, since the
    // last line reads the first.
    if (names.size() == 2 && names[0] == "var") return variable(names[1], values);
    if (names.size() == 2 && names[0] == "terraform" && names[1] == "workspace")
        return current_workspace(values);
    return {std::nullopt, what_it_is(names[0], false)};
}

// A template of literal text and interpolations that resolve.
Resolved resolve_template(const Expression& expression, const VariableValues& values) {
    // Directives are looked for before any part is resolved, so a template with both a directive
    // and a variable without a value reports the directive, and no missing variable.
    for (const Expression& part : expression.values)
        if (part.kind == ExpressionKind::kDirective) return {std::nullopt, "a template directive"};
    std::string out;
    for (const Expression& part : expression.values) {
        Resolved piece = resolve(part, values);
        // The first part without a value ends the template and passes on its own reason and
        // missing variable. With env = "dev", "net/${var.env}/x" becomes "net/dev/x"; without env
        // the whole template has no value.
        if (!piece.value) return piece;
        out += *piece.value;
    }
    return {out};
}

// Strings and numbers give their text unchanged. The words true and false arrive as one-name
// references (see literal_bool), so a bool has no value here and is reported as an expression. A
// conditional is not evaluated either, even when its condition is literal.
Resolved resolve(const Expression& expression, const VariableValues& values) {
    switch (expression.kind) {
        case ExpressionKind::kString:
        case ExpressionKind::kNumber:
            return {expression.text};
        case ExpressionKind::kTemplate:
            return resolve_template(expression, values);
        case ExpressionKind::kReference:
            return resolve_reference(expression.names, values);
        case ExpressionKind::kEmpty:
            return {std::nullopt, "an empty value"};
        case ExpressionKind::kOther:
        case ExpressionKind::kConditional:
            return {std::nullopt, what_it_is(expression.head, expression.calls)};
        default:
            return {std::nullopt, "an expression"};
    }
}

// Settings by dotted name: nested blocks and object values give "workspaces.name".
using Settings = std::map<std::string, Resolved>;

// A value that is not an object always makes an entry, even when it does not resolve: the key then
// counts as given and carries the reason. An object makes entries only for its members, so an
// empty one adds nothing. Its keys and values are parallel lists.
void add_setting(const std::string& key, const Expression& value, const VariableValues& values,
                 Settings& into) {
    if (value.kind != ExpressionKind::kObject) {
        into[key] = resolve(value, values);
        return;
    }
    for (std::size_t i = 0; i < value.keys.size(); ++i)
        add_setting(key + "." + value.keys[i], value.values[i], values, into);
}

// A nested block adds its name and a dot to the prefix, so `workspaces { name = "a" }` and
// `workspaces = { name = "a" }` end under the same key. Block labels are not part of the name, and
// when a name is repeated the later one replaces the earlier.
void settings_of_body(const Body& body, const std::string& prefix, const VariableValues& values,
                      Settings& into) {
    for (const Item& item : body.items) {
        if (item.is_block) {
            settings_of_body(item.body, prefix + item.name + ".", values, into);
        } else {
            add_setting(prefix + item.name, item.value, values, into);
        }
    }
}

// A local state file's full path: relative to the folder, `..` taken out and links followed
// as far as they exist, so two spellings of one file compare equal.
std::string local_path(const std::string& folder_dir, const std::string& path) {
    const std::filesystem::path full =
        path.starts_with("/") ? std::filesystem::path(path)
                              : std::filesystem::path(folder_dir) / std::filesystem::path(path);
    return resolved_path(full.string());
}

// Go's path.Join: the non-empty parts joined by "/", cleaned.
std::string slash_join(std::initializer_list<std::string_view> parts) {
    // Empty parts are skipped so that they leave no stray slash: "env:", "" and "a//b" give
    // "env:/a/b".
    std::string joined;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (joined.empty()) return joined;
    // lexically_normal keeps a trailing slash ("a/b/" stays "a/b/") where path.Join drops it, so
    // the loop below removes it. A lone "/" is kept as the root.
    std::string cleaned = std::filesystem::path(joined).lexically_normal().generic_string();
    while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
    return cleaned;
}

// The setting's value from the backend's own environment variable, where the backend reads
// one for it.
std::optional<std::string> environment_default(const std::string& type, const std::string& key) {
    const char* name = nullptr;
    if (type == "http" && key == "address") name = "TF_HTTP_ADDRESS";
    if (type == "pg" && key == "conn_str") name = "PG_CONN_STR";
    if (type == "pg" && key == "schema_name") name = "PG_SCHEMA_NAME";
    if (type == "consul" && key == "path") name = "CONSUL_PATH";
    if (name == nullptr) return std::nullopt;
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as not set.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The address of the state that `type` with `settings` names in `workspace`, or why there is
// none. Each backend keeps a workspace's state where its own code puts it.
Resolved state_address(const std::string& type, const Settings& settings,
                       const std::string& folder_dir, const std::string& workspace,
                       const std::string& where) {
    // The getter below notes a failure here instead of returning it, so each branch can build its
    // address in one expression. Every address must therefore be checked against this text before
    // it is returned.
    std::string missing;
    std::optional<std::string> missing_variable;
    const auto get = [&](const std::string& key,
                         std::optional<std::string> fallback = std::nullopt) -> std::string {
        // After one failure the remaining lookups give empty strings and leave the noted reason as
        // it is.
        if (!missing.empty()) return {};
        const auto found = settings.find(key);
        if (found == settings.end()) {
            // A setting that is not given is looked for in the backend's environment variable,
            // then in the fallback, and only then reported as missing.
            if (auto from_environment = environment_default(type, key)) return *from_environment;
            if (fallback) return *fallback;
            missing = where + key + " is not given";
            return {};
        }
        // A setting that is given but has no value does not fall back to the environment or a
        // default: the real value is unknown, and a default could name another state.
        if (!found->second.value) {
            missing = where + key + " uses " + found->second.reason;
            missing_variable = found->second.missing_variable;
            return {};
        }
        return *found->second.value;
    };
    const bool default_workspace = workspace == "default";
    std::string address;
    if (type == "local") {
        // The default workspace's state is `path`; another's lies under `workspace_dir`.
        const std::string path = default_workspace
                                     ? get("path", "terraform.tfstate")
                                     : slash_join({get("workspace_dir", "terraform.tfstate.d"),
                                                   workspace, "terraform.tfstate"});
        // Checked before local_path, since an empty path would otherwise resolve to the folder
        // itself. For workspace "prod" with no settings, the path is
        // "terraform.tfstate.d/prod/terraform.tfstate" under the folder.
        if (!missing.empty()) return {std::nullopt, missing, missing_variable};
        return {"local|" + local_path(folder_dir, path)};
    }
    if (type == "s3") {
        // With bucket "b" and key "net/tf", the default workspace gives "s3|b|net/tf" and
        // workspace "dev" gives "s3|b|env:/dev/net/tf".
        const std::string bucket = get("bucket");
        const std::string key = get("key");
        const std::string prefix = get("workspace_key_prefix", "env:");
        address =
            "s3|" + bucket + "|" + (default_workspace ? key : slash_join({prefix, workspace, key}));
    } else if (type == "gcs") {
        const std::string bucket = get("bucket");
        std::string prefix = get("prefix", "");
        // The backend drops leading slashes and ends a prefix with one: "e/net" is "e/net/".
        while (prefix.starts_with("/")) prefix.erase(0, 1);
        // The default workspace is no special case here: prefix "/e/net" in bucket "b" gives
        // "gcs|b|e/net/default.tfstate".
        address = "gcs|" + bucket + "|" + slash_join({prefix, workspace + ".tfstate"});
    } else if (type == "azurerm") {
        // The workspace follows the key with no separator: key "a.tfstate" in workspace "dev"
        // becomes "a.tfstateenv:dev".
        const std::string account = get("storage_account_name");
        const std::string container = get("container_name");
        const std::string key = get("key");
        address = "azurerm|" + account + "|" + container + "|" +
                  (default_workspace ? key : key + "env:" + workspace);
    } else if (type == "http") {
        // One state per address: the backend has no workspaces.
        address = "http|" + get("address");
    } else if (type == "consul") {
        // Path "tf/net" is used as it stands for the default workspace and becomes
        // "tf/net-env:dev" for workspace "dev".
        const std::string path = get("path");
        address = "consul|" + (default_workspace ? path : path + "-env:" + workspace);
    } else if (type == "pg") {
        // The workspace is a part of its own for every workspace, "default" included, because one
        // schema holds them all.
        address = "pg|" + get("conn_str") + "|" + get("schema_name", "terraform_remote_state") +
                  "|" + workspace;
    } else if (type == "remote" || type == "cloud") {
        // Both types share the "remote|" start, so a cloud block matches a remote-state read that
        // uses the remote backend. The workspace comes from workspaces.name, not from the
        // argument; a block that selects workspaces in another way has no such setting and gets a
        // reason instead of an address.
        address = "remote|" + get("hostname", "app.terraform.io") + "|" + get("organization") +
                  "|" + get("workspaces.name");
    } else {
        return {std::nullopt, "the backend \"" + type + "\" is not one whose state is matched"};
    }
    // After a failure the address holds empty pieces, so it is dropped in favour of the reason.
    if (!missing.empty()) return {std::nullopt, missing, missing_variable};
    return {address};
}

// The pointer refers into the item, so it is good only as long as the tree that holds the item.
const Body* block_body(const Item& item, std::string_view type) {
    return item.is_block && item.name == type ? &item.body : nullptr;
}

// Values are resolved against an empty map, so an attribute that refers to a variable is not
// taken. Nested blocks are passed over.
void read_literals(const Body& body, VariableValues& values) {
    for (const Item& item : body.items) {
        if (item.is_block) continue;
        const Resolved value = resolve(item.value, {});
        if (value.value) values[item.name] = *value.value;
    }
}

}  // namespace

void read_variable_defaults(std::string_view text, VariableValues& values) {
    read_variable_defaults(hcl::read_items(text), values);
}

// A variable whose default is absent, or is something resolve gives no value for, such as a map,
// gets no entry from this file. If no other source names it, a reference to it later reports "has
// no value".
void read_variable_defaults(const Body& file, VariableValues& values) {
    for (const Item& item : file.items) {
        const Body* body = block_body(item, "variable");
        if (!body || item.labels.size() != 1) continue;
        for (const Item& inner : body->items) {
            if (inner.is_block || inner.name != "default") continue;
            const Resolved value = resolve(inner.value, {});
            if (value.value) values[item.labels[0]] = *value.value;
        }
    }
}

void read_tfvars(std::string_view text, VariableValues& values) {
    read_literals(hcl::read_items(text), values);
}

void read_tfvars_json(std::string_view text, VariableValues& values) {
    // Text that does not parse gives a discarded value, not an exception, and the object test
    // returns with the map untouched.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return;
    for (const auto& [key, value] : document.items()) {
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            // The JSON text of the value is stored, so 3 becomes "3" and true becomes "true".
            // Arrays, objects and nulls are passed over.
            values[key] = value.dump();
        }
    }
}

std::vector<ModuleCall> module_calls(std::string_view text, const VariableValues& values) {
    // The tree is a temporary that lasts until this call returns; the result owns its strings and
    // so does not depend on it.
    return module_calls(hcl::read_items(text), values);
}

// Every attribute except `source` is filed under inputs or unbound, which means that arguments
// such as `version` or `count` land there too. Nested blocks are passed over.
std::vector<ModuleCall> module_calls(const Body& file, const VariableValues& values) {
    std::vector<ModuleCall> calls;
    for (const Item* item : module_blocks(file)) {
        const Body* body = &item->body;
        ModuleCall call{.name = item->labels[0]};
        for (const Item& inner : body->items) {
            if (inner.is_block) continue;
            const Resolved value = resolve(inner.value, values);
            if (inner.name == "source") {
                // A source that does not resolve is left empty; no reason is kept for it.
                call.source = value.value.value_or("");
            } else if (value.value) {
                call.inputs[inner.name] = *value.value;
            } else {
                call.unbound[inner.name] = value.reason;
            }
        }
        // Worked out after the loop because `source` may stand anywhere in the block.
        call.local = is_local_source(call.source);
        call.no_instances = has_no_instances(*body);
        calls.push_back(std::move(call));
    }
    return calls;
}

BackendState backend_state(std::string_view text, const std::string& folder_dir,
                           const BackendContext& context) {
    return backend_state(hcl::read_items(text), folder_dir, context);
}

namespace {

// The file's first backend "TYPE" or cloud block inside a terraform block, with its type
// ("cloud" for a cloud block).
struct BackendBlock {
    // A reference into the caller's tree: the struct must not outlive the file it was found in.
    const Body& body;
    std::string type;
};

// The search stops at the first match in file order. A backend block without exactly one label, or
// a cloud block with any, is not taken.
std::optional<BackendBlock> backend_block(const Body& file) {
    for (const Item& item : file.items) {
        const Body* terraform = block_body(item, "terraform");
        if (!terraform) continue;
        for (const Item& inner : terraform->items) {
            if (!inner.is_block) continue;
            if (inner.name == "backend" && inner.labels.size() == 1)
                return BackendBlock{inner.body, inner.labels[0]};
            if (inner.name == "cloud" && inner.labels.empty())
                return BackendBlock{inner.body, "cloud"};
        }
    }
    return std::nullopt;
}

}  // namespace

// The block is resolved with no variable values, so each reference to a variable is left with
// missing_variable set, and its reason is reworded to say that a backend block allows none. An
// override then replaces the whole entry, reason included: a block with `key = var.k` still gets
// an address when the overrides give "key".
BackendState backend_state(const Body& file, const std::string& folder_dir,
                           const BackendContext& context) {
    const std::optional<BackendBlock> block = backend_block(file);
    if (!block) return {};
    Settings settings;
    settings_of_body(block->body, "", {}, settings);
    // Terraform reads a backend block before any variable has a value: it refuses one.
    for (auto& [key, setting] : settings)
        if (!setting.value && setting.missing_variable)
            setting.reason = "var." + *setting.missing_variable +
                             ", and variables are not allowed in a backend block";
    // -backend-config values are merged over the block's, as init merges them.
    for (const auto& [key, value] : context.overrides) settings[key] = Resolved{value};
    const Resolved address =
        state_address(block->type, settings, folder_dir, context.workspace, "");
    return {.has_block = true,
            .address = address.value,
            .type = block->type,
            .unplaced_reason = address.reason};
}

namespace {

// The reasons are dropped but the keys stay. A key without a value tells backend_drift that the
// setting is given in a form it cannot compare, which differs from a setting not given at all.
std::map<std::string, std::optional<std::string>> known_values(const Settings& settings) {
    std::map<std::string, std::optional<std::string>> values;
    for (const auto& [key, setting] : settings) values[key] = setting.value;
    return values;
}

}  // namespace

// Gives the block's settings as written: unlike backend_state, it merges no overrides and builds
// no address.
BackendSettings backend_settings(const Body& file) {
    const std::optional<BackendBlock> block = backend_block(file);
    if (!block) return {};
    Settings settings;
    settings_of_body(block->body, "", {}, settings);
    return {.has_block = true, .type = block->type, .values = known_values(settings)};
}

// The whole file is treated as the body of a backend block, so its names match those of
// backend_settings and the two maps can be merged by key.
std::map<std::string, std::optional<std::string>> backend_file_settings(std::string_view text) {
    Settings settings;
    settings_of_body(hcl::read_items(text), "", {}, settings);
    return known_values(settings);
}

std::optional<std::string> backend_environment_value(const std::string& type,
                                                     const std::string& key) {
    return environment_default(type, key);
}

std::string default_state_address(const std::string& folder_dir, const std::string& workspace) {
    // The dereference relies on the local backend having a fallback for both settings it reads:
    // with no settings given, nothing can be missing and there is always a value.
    return *state_address("local", {}, folder_dir, workspace, "").value;
}

std::vector<RemoteStateRead> remote_state_reads(std::string_view text,
                                                const std::string& folder_dir,
                                                const VariableValues& values) {
    return remote_state_reads(hcl::read_items(text), folder_dir, values);
}

namespace {

// The body of a `data "terraform_remote_state" "NAME"` block; nothing for any other item.
const Body* remote_state_block(const Item& item) {
    const Body* body = block_body(item, "data");
    if (!body || item.labels.size() != 2 || item.labels[0] != "terraform_remote_state")
        return nullptr;
    return body;
}

// Each remote-state block of the file, those inside `check` blocks too (a check's data block
// is read as any other), in order.
template <typename Visit>
void each_remote_state_block(const Body& file, Visit visit) {
    // Only the direct children of a `check` block are searched. The visitor gets the item and not
    // its body, because the block's name is in the labels.
    for (const Item& item : file.items) {
        if (remote_state_block(item) != nullptr) visit(item);
        if (const Body* check = block_body(item, "check"))
            for (const Item& inner : check->items)
                if (remote_state_block(inner) != nullptr) visit(inner);
    }
}

// The parser gives true and false as references of one name. Nothing is returned for any other
// expression, which callers take as "not known".
std::optional<bool> literal_bool(const Expression& expression) {
    if (expression.kind != ExpressionKind::kReference || expression.names.size() != 1)
        return std::nullopt;
    if (expression.names[0] == "true") return true;
    if (expression.names[0] == "false") return false;
    return std::nullopt;
}

// A literal zero ("0" too), or a conditional on a literal that gives one.
bool is_literal_zero(const Expression& expression) {
    // The values are the condition, the true result and the false result, in that order. `true ? 0
    // : 1` picks index 1, a zero; `var.on ? 0 : 1` has no literal condition and so is not a
    // literal zero.
    if (expression.kind == ExpressionKind::kConditional) {
        const std::optional<bool> condition = literal_bool(expression.values[0]);
        return condition && is_literal_zero(expression.values[*condition ? 1 : 2]);
    }
    if (expression.kind != ExpressionKind::kNumber && expression.kind != ExpressionKind::kString)
        return false;
    const std::string& text = expression.text;
    // strtod would also take leading spaces, a sign or words such as "inf", so the text has to
    // start with a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "0.0" is a zero, but "0a" stops at the letter and is
    // not.
    return end == text.c_str() + text.size() && value == 0;
}

// `{}` or `[]`, or a conditional on a literal that gives one.
bool is_literal_empty(const Expression& expression) {
    if (expression.kind == ExpressionKind::kConditional) {
        const std::optional<bool> condition = literal_bool(expression.values[0]);
        return condition && is_literal_empty(expression.values[*condition ? 1 : 2]);
    }
    // A tuple or object with even one member is not empty, whatever that member would evaluate to.
    return (expression.kind == ExpressionKind::kObject && expression.keys.empty()) ||
           (expression.kind == ExpressionKind::kTuple && expression.values.empty());
}

}  // namespace

bool has_no_instances(const Body& block) {
    for (const Item& item : block.items) {
        if (item.is_block) continue;
        if (item.name == "count" && is_literal_zero(item.value)) return true;
        if (item.name == "for_each" && is_literal_empty(item.value)) return true;
    }
    return false;
}

// Blocks are not tested for instances here, so this can be true for a file from which
// remote_state_reads returns nothing, such as one whose only block has count = 0.
bool has_remote_state_reads(const Body& file) {
    bool found = false;
    each_remote_state_block(file, [&](const Item&) { found = true; });
    return found;
}

// Each block that can have an instance gives one entry, resolved or not, so that a caller also
// sees the reads it cannot place. The reason kept is the first found, in the order backend,
// config, workspace, then the single settings.
std::vector<RemoteStateRead> remote_state_reads(const Body& file, const std::string& folder_dir,
                                                const VariableValues& values) {
    std::vector<RemoteStateRead> reads;
    each_remote_state_block(file, [&](const Item& item) {
        const Body* body = &item.body;
        // count = 0 or for_each = {}: no instance, nothing read.
        if (has_no_instances(*body)) return;
        RemoteStateRead read{.name = item.labels[1]};
        // Kept apart from the config settings, so that a config key of the same name cannot be
        // taken for the block's own `backend` or `workspace`.
        Settings top;
        for (const Item& inner : body->items) {
            if (!inner.is_block && (inner.name == "backend" || inner.name == "workspace"))
                top[inner.name] = resolve(inner.value, values);
        }
        Settings config;
        for (const Item& inner : body->items) {
            if (inner.name != "config") continue;
            // `config { ... }` as a block (older syntax) names the same settings.
            if (inner.is_block) {
                // The "." prefix gives block settings the same leading dot as object keys, so both
                // forms go through the one renaming step below.
                settings_of_body(inner.body, ".", values, config);
            } else {
                // With an empty key, `config = { bucket = "b" }` is stored as ".bucket". A config
                // that is not an object literal, such as `local.c`, is stored whole under the
                // empty name.
                add_setting("", inner.value, values, config);
            }
        }
        // add_setting names an object's keys ".key": drop the leading dot.
        Settings named;
        for (auto& [key, value] : config)
            named[key.starts_with(".") ? key.substr(1) : key] = std::move(value);
        // An entry under the empty name means that the config as a whole was some other
        // expression, so its single settings are unknown. A block with no config at all has no
        // such entry and goes on to state_address, where defaults may still apply.
        const auto whole = named.find("");
        const auto backend = top.find("backend");
        const auto workspace = top.find("workspace");
        if (backend == top.end() || !backend->second.value) {
            read.unresolved_reason = backend == top.end()
                                         ? "backend is not given"
                                         : "backend uses " + backend->second.reason;
            if (backend != top.end()) read.missing_variable = backend->second.missing_variable;
        } else if (whole != named.end()) {
            read.unresolved_reason = "config uses " + whole->second.reason;
            read.missing_variable = whole->second.missing_variable;
        } else if (workspace != top.end() && !workspace->second.value) {
            read.unresolved_reason = "workspace uses " + workspace->second.reason;
            read.missing_variable = workspace->second.missing_variable;
        } else {
            // The branches above have ruled out a backend or a given workspace without a value, so
            // both dereferences hold. The "config." prefix makes a reason read "config.bucket is
            // not given".
            const Resolved address = state_address(
                *backend->second.value, named, folder_dir,
                workspace == top.end() ? std::string("default") : *workspace->second.value,
                "config.");
            read.address = address.value;
            read.unresolved_reason = address.reason;
            read.missing_variable = address.missing_variable;
        }
        reads.push_back(std::move(read));
    });
    return reads;
}
