#include "plan/state_addresses.hpp"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>

#include "plan/hcl/hcl_lexer.hpp"

namespace {

using hcl::Token;
using hcl::TokenKind;

// The parts of a file this reads: attributes (their expression's tokens, unread) and blocks.
struct Body;
struct Item {
    std::string name;  // attribute name or block type
    bool is_block = false;
    std::vector<std::string> labels{};
    std::vector<Token> value{};  // an attribute's expression; line breaks inside brackets kept
    std::unique_ptr<Body> body{};
};
struct Body {
    std::vector<Item> items;
};

bool is_comma(const Token& token) {
    return token.kind == TokenKind::kOther && token.text == ",";
}

class TreeReader {
  public:
    explicit TreeReader(std::string_view text) : tokens_(hcl::tokenize(text)) {}

    Body read() { return body(false); }

  private:
    bool at_end() const { return pos_ >= tokens_.size(); }
    const Token& current() const { return tokens_[pos_]; }

    Body body(bool nested) {
        Body found;
        while (!at_end()) {
            const Token& token = current();
            if (token.kind == TokenKind::kCloseBrace) {
                ++pos_;
                if (nested) return found;
            } else if (token.kind == TokenKind::kIdentifier) {
                item(found);
            } else {
                expression();  // not an item: passed over to the line's end
                if (!at_end() && current().kind != TokenKind::kCloseBrace) ++pos_;
            }
        }
        return found;
    }

    void item(Body& into) {
        Item found{.name = std::string(current().text)};
        ++pos_;
        if (!at_end() && current().kind == TokenKind::kEquals) {
            ++pos_;
            found.value = expression();
            into.items.push_back(std::move(found));
            return;
        }
        while (!at_end() &&
               (current().kind == TokenKind::kString || current().kind == TokenKind::kIdentifier)) {
            found.labels.push_back(current().kind == TokenKind::kString
                                       ? hcl::literal_value(current())
                                       : std::string(current().text));
            ++pos_;
        }
        if (at_end() || current().kind != TokenKind::kOpenBrace) {
            expression();
            return;
        }
        ++pos_;
        found.is_block = true;
        found.body = std::make_unique<Body>(body(true));
        into.items.push_back(std::move(found));
    }

    // The tokens up to the expression's end: a line break or comma outside brackets, or a
    // closing bracket that belongs to an enclosing level (neither taken).
    std::vector<Token> expression() {
        std::vector<Token> found;
        int depth = 0;
        while (!at_end()) {
            const Token& token = current();
            switch (token.kind) {
                case TokenKind::kOpenBrace:
                case TokenKind::kOpenBracket:
                case TokenKind::kOpenParen:
                    ++depth;
                    break;
                case TokenKind::kCloseBrace:
                case TokenKind::kCloseBracket:
                case TokenKind::kCloseParen:
                    if (depth == 0) return found;
                    --depth;
                    break;
                case TokenKind::kNewline:
                    if (depth == 0) return found;
                    break;
                default:
                    if (depth == 0 && is_comma(token)) return found;
                    break;
            }
            found.push_back(token);
            ++pos_;
        }
        return found;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// An expression's value, or why there is none.
struct Resolved {
    std::optional<std::string> value;
    std::string reason{};
};

bool is_name(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return !(text[0] >= '0' && text[0] <= '9') && text[0] != '-';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What an expression that is not resolved is made of, in the words of the log.
std::string what_it_is(std::string_view head, bool calls) {
    if (head == "local") return "a local value";
    if (head == "data") return "a data source";
    if (calls) return "a function call";
    return "an expression";
}

Resolved variable(std::string_view name, const VariableValues& values) {
    const auto found = values.find(std::string(name));
    if (found == values.end())
        return {std::nullopt, "var." + std::string(name) + ", which has no value"};
    return {found->second};
}

// terraform.workspace: the run's workspace, "default" unless the values name another.
Resolved current_workspace(const VariableValues& values) {
    const auto found = values.find(kWorkspaceValue);
    return {found == values.end() ? std::string("default") : found->second};
}

// A template of literal text and ${var.NAME} references.
Resolved resolve_template(const Token& token, const VariableValues& values) {
    // An escaped "$${" reads as "${" once decoded: such a template is not taken apart here.
    if (token.text.find("$${") != std::string_view::npos ||
        token.text.find("%{") != std::string_view::npos)
        return {std::nullopt, "a template directive"};
    const std::string text = hcl::literal_value(token);
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find("${", pos);
        if (open == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) return {std::nullopt, "an expression"};
        const std::string_view inner =
            trimmed(std::string_view(text).substr(open + 2, close - open - 2));
        if (inner.substr(0, 4) == "var." && is_name(inner.substr(4))) {
            Resolved part = variable(inner.substr(4), values);
            if (!part.value) return part;
            out += *part.value;
        } else if (inner == "terraform.workspace") {
            out += *current_workspace(values).value;
        } else {
            const std::size_t dot = inner.find('.');
            return {std::nullopt,
                    what_it_is(inner.substr(0, dot), inner.find('(') != std::string_view::npos)};
        }
        pos = close + 1;
    }
    return {out};
}

Resolved resolve(const std::vector<Token>& tokens, const VariableValues& values) {
    if (tokens.size() == 1) {
        const Token& token = tokens[0];
        if (token.kind == TokenKind::kString && token.terminated)
            return token.is_template ? resolve_template(token, values)
                                     : Resolved{hcl::literal_value(token)};
        if (token.kind == TokenKind::kNumber) return {std::string(token.text)};
    }
    if (tokens.size() == 3 && tokens[0].kind == TokenKind::kIdentifier && tokens[0].text == "var" &&
        tokens[1].text == "." && tokens[2].kind == TokenKind::kIdentifier)
        return variable(tokens[2].text, values);
    if (tokens.size() == 3 && tokens[0].kind == TokenKind::kIdentifier &&
        tokens[0].text == "terraform" && tokens[1].text == "." && tokens[2].text == "workspace")
        return current_workspace(values);
    if (tokens.empty()) return {std::nullopt, "an empty value"};
    const bool calls = tokens.size() > 1 && tokens[0].kind == TokenKind::kIdentifier &&
                       tokens[1].kind == TokenKind::kOpenParen;
    return {std::nullopt,
            what_it_is(tokens[0].kind == TokenKind::kIdentifier ? tokens[0].text : "", calls)};
}

// Settings by dotted name: nested blocks and object values give "workspaces.name".
using Settings = std::map<std::string, Resolved>;

void settings_of_object(const std::vector<Token>& tokens, const std::string& prefix,
                        const VariableValues& values, Settings& into);

void add_setting(const std::string& key, const std::vector<Token>& value,
                 const VariableValues& values, Settings& into) {
    if (!value.empty() && value.front().kind == TokenKind::kOpenBrace &&
        value.back().kind == TokenKind::kCloseBrace) {
        settings_of_object(value, key + ".", values, into);
    } else {
        into[key] = resolve(value, values);
    }
}

// `{ key = value, ... }`: commas or line breaks between the pairs.
void settings_of_object(const std::vector<Token>& tokens, const std::string& prefix,
                        const VariableValues& values, Settings& into) {
    std::size_t pos = 1;
    const std::size_t end = tokens.size() - 1;
    while (pos < end) {
        const Token& key = tokens[pos];
        if (key.kind == TokenKind::kNewline || is_comma(key)) {
            ++pos;
            continue;
        }
        if ((key.kind != TokenKind::kIdentifier && key.kind != TokenKind::kString) ||
            pos + 1 >= end ||
            (tokens[pos + 1].kind != TokenKind::kEquals && tokens[pos + 1].text != ":"))
            return;  // not an object this can read
        const std::string name =
            key.kind == TokenKind::kString ? hcl::literal_value(key) : std::string(key.text);
        pos += 2;
        std::vector<Token> value;
        int depth = 0;
        for (; pos < end; ++pos) {
            const Token& token = tokens[pos];
            const TokenKind kind = token.kind;
            if (kind == TokenKind::kOpenBrace || kind == TokenKind::kOpenBracket ||
                kind == TokenKind::kOpenParen)
                ++depth;
            if (kind == TokenKind::kCloseBrace || kind == TokenKind::kCloseBracket ||
                kind == TokenKind::kCloseParen)
                --depth;
            if (depth == 0 && (kind == TokenKind::kNewline || is_comma(token))) break;
            if (kind != TokenKind::kNewline) value.push_back(token);
        }
        add_setting(prefix + name, value, values, into);
    }
}

void settings_of_body(const Body& body, const std::string& prefix, const VariableValues& values,
                      Settings& into) {
    for (const Item& item : body.items) {
        if (item.is_block) {
            settings_of_body(*item.body, prefix + item.name + ".", values, into);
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
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(full, error);
    return (error ? full.lexically_normal() : resolved).string();
}

// Go's path.Join: the non-empty parts joined by "/", cleaned.
std::string slash_join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (joined.empty()) return joined;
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
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The address of the state that `type` with `settings` names in `workspace`, or why there is
// none. Each backend keeps a workspace's state where its own code puts it.
Resolved state_address(const std::string& type, const Settings& settings,
                       const std::string& folder_dir, const std::string& workspace,
                       const std::string& where) {
    std::string missing;
    const auto get = [&](const std::string& key,
                         std::optional<std::string> fallback = std::nullopt) -> std::string {
        if (!missing.empty()) return {};
        const auto found = settings.find(key);
        if (found == settings.end()) {
            if (auto from_environment = environment_default(type, key)) return *from_environment;
            if (fallback) return *fallback;
            missing = where + key + " is not given";
            return {};
        }
        if (!found->second.value) {
            missing = where + key + " uses " + found->second.reason;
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
        if (!missing.empty()) return {std::nullopt, missing};
        return {"local|" + local_path(folder_dir, path)};
    }
    if (type == "s3") {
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
        address = "gcs|" + bucket + "|" + slash_join({prefix, workspace + ".tfstate"});
    } else if (type == "azurerm") {
        const std::string account = get("storage_account_name");
        const std::string container = get("container_name");
        const std::string key = get("key");
        address = "azurerm|" + account + "|" + container + "|" +
                  (default_workspace ? key : key + "env:" + workspace);
    } else if (type == "http") {
        // One state per address: the backend has no workspaces.
        address = "http|" + get("address");
    } else if (type == "consul") {
        const std::string path = get("path");
        address = "consul|" + (default_workspace ? path : path + "-env:" + workspace);
    } else if (type == "pg") {
        address = "pg|" + get("conn_str") + "|" + get("schema_name", "terraform_remote_state") +
                  "|" + workspace;
    } else if (type == "remote" || type == "cloud") {
        address = "remote|" + get("hostname", "app.terraform.io") + "|" + get("organization") +
                  "|" + get("workspaces.name");
    } else {
        return {std::nullopt, "the backend \"" + type + "\" is not one whose state is matched"};
    }
    if (!missing.empty()) return {std::nullopt, missing};
    return {address};
}

const Body* block_body(const Item& item, std::string_view type) {
    return item.is_block && item.name == type ? item.body.get() : nullptr;
}

void read_literals(const Body& body, VariableValues& values) {
    for (const Item& item : body.items) {
        if (item.is_block) continue;
        const Resolved value = resolve(item.value, {});
        if (value.value) values[item.name] = *value.value;
    }
}

}  // namespace

void read_variable_defaults(std::string_view text, VariableValues& values) {
    const Body file = TreeReader(text).read();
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
    read_literals(TreeReader(text).read(), values);
}

void read_tfvars_json(std::string_view text, VariableValues& values) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return;
    for (const auto& [key, value] : document.items()) {
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            values[key] = value.dump();
        }
    }
}

std::vector<ModuleCall> module_calls(std::string_view text, const VariableValues& values) {
    std::vector<ModuleCall> calls;
    const Body file = TreeReader(text).read();
    for (const Item& item : file.items) {
        const Body* body = block_body(item, "module");
        if (!body || item.labels.size() != 1) continue;
        ModuleCall call{.name = item.labels[0]};
        for (const Item& inner : body->items) {
            if (inner.is_block) continue;
            const Resolved value = resolve(inner.value, values);
            if (inner.name == "source") {
                call.source = value.value.value_or("");
            } else if (value.value) {
                call.inputs[inner.name] = *value.value;
            } else {
                call.unbound[inner.name] = value.reason;
            }
        }
        call.local = call.source.starts_with("./") || call.source.starts_with("../");
        calls.push_back(std::move(call));
    }
    return calls;
}

BackendState backend_state(std::string_view text, const std::string& folder_dir,
                           const BackendContext& context) {
    const Body file = TreeReader(text).read();
    for (const Item& item : file.items) {
        const Body* terraform = block_body(item, "terraform");
        if (!terraform) continue;
        for (const Item& inner : terraform->items) {
            const bool backend =
                inner.is_block && inner.name == "backend" && inner.labels.size() == 1;
            const bool cloud = inner.is_block && inner.name == "cloud" && inner.labels.empty();
            if (!backend && !cloud) continue;
            Settings settings;
            settings_of_body(*inner.body, "", {}, settings);
            // -backend-config values are merged over the block's, as init merges them.
            for (const auto& [key, value] : context.overrides) settings[key] = Resolved{value};
            const std::string type = backend ? inner.labels[0] : "cloud";
            const Resolved address =
                state_address(type, settings, folder_dir, context.workspace, "");
            return {.has_block = true,
                    .address = address.value,
                    .type = type,
                    .unplaced_reason = address.reason};
        }
    }
    return {};
}

std::string default_state_address(const std::string& folder_dir, const std::string& workspace) {
    return *state_address("local", {}, folder_dir, workspace, "").value;
}

std::vector<RemoteStateRead> remote_state_reads(std::string_view text,
                                                const std::string& folder_dir,
                                                const VariableValues& values) {
    std::vector<RemoteStateRead> reads;
    const Body file = TreeReader(text).read();
    for (const Item& item : file.items) {
        const Body* body = block_body(item, "data");
        if (!body || item.labels.size() != 2 || item.labels[0] != "terraform_remote_state")
            continue;
        RemoteStateRead read{.name = item.labels[1]};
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
                settings_of_body(*inner.body, ".", values, config);
            } else {
                add_setting("", inner.value, values, config);
            }
        }
        // add_setting names an object's keys ".key": drop the leading dot.
        Settings named;
        for (auto& [key, value] : config)
            named[key.starts_with(".") ? key.substr(1) : key] = std::move(value);
        const auto whole = named.find("");
        const auto backend = top.find("backend");
        const auto workspace = top.find("workspace");
        if (backend == top.end() || !backend->second.value) {
            read.unresolved_reason = backend == top.end()
                                         ? "backend is not given"
                                         : "backend uses " + backend->second.reason;
        } else if (whole != named.end()) {
            read.unresolved_reason = "config uses " + whole->second.reason;
        } else if (workspace != top.end() && !workspace->second.value) {
            read.unresolved_reason = "workspace uses " + workspace->second.reason;
        } else {
            const Resolved address = state_address(
                *backend->second.value, named, folder_dir,
                workspace == top.end() ? std::string("default") : *workspace->second.value,
                "config.");
            read.address = address.value;
            read.unresolved_reason = address.reason;
        }
        reads.push_back(std::move(read));
    }
    return reads;
}
