/*
 * Parses Terraform's JSON and rebuilds chosen parts of it as the blocks and expressions a native
 * file would give. Strings, numbers and booleans are written out as native text and handed to
 * read_expression, so both syntaxes share one expression reader; objects are built here. The
 * result is grouped by kind and not by place in the file: backend and cloud blocks first, then
 * remote state reads, then variables. Within an object, keys come sorted, as nlohmann::json keeps
 * them.
 */
#include "plan/hcl/tf_json.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hcl {
namespace {

using nlohmann::json;

// A JSON string as the native quoted string that means the same.
std::string quoted(const std::string& text) {
    // Quotes, backslashes and line breaks are escaped because they would end the native string or
    // change its meaning: a"b is written as "a\"b". Other characters, "${" among them, pass
    // unchanged, so a template stays a template.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool is_identifier(const std::string& key) {
    // A leading digit is refused, as a native attribute name cannot start with one. The character
    // test below also drops "//", the key Terraform's JSON syntax uses for comments.
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (const char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A value as the native syntax would give it; nothing for arrays and nulls, which these
// readers never use.
std::optional<Expression> expression(const json& value) {
    if (value.is_string()) return read_expression(quoted(value.get<std::string>()));
    // dump() writes 5 or true just as native syntax spells them, with no quotes.
    if (value.is_number() || value.is_boolean()) return read_expression(value.dump());
    if (!value.is_object()) return std::nullopt;
    Expression object{.kind = ExpressionKind::kObject};
    for (const auto& [key, inner] : value.items()) {
        std::optional<Expression> written = expression(inner);
        // The key goes together with its value, so `keys` and `values` stay the same length and
        // match by index: {"a": 1, "b": [2]} gives keys [a] and values [1].
        if (!written) continue;
        object.keys.push_back(key);
        object.values.push_back(std::move(*written));
    }
    return object;
}

// Each body of a block in the JSON forms Terraform takes: an object, or an array of objects.
template <typename Visit>
void each_body(const json& value, Visit visit) {
    // Other kinds of value, and array elements that are not objects, are passed over without a
    // visit. The visitor can therefore use its argument as an object with no test of its own.
    if (value.is_object()) {
        visit(value);
    } else if (value.is_array()) {
        for (const json& item : value)
            if (item.is_object()) visit(item);
    }
}

// A block's attributes; nested objects are nested blocks (workspaces { ... }) where
// `nested_blocks`, else object values.
Body body_of(const json& body, bool nested_blocks) {
    Body out;
    for (const auto& [key, value] : body.items()) {
        if (!is_identifier(key)) continue;
        // The flag settles what JSON leaves open: with it, "workspaces": {"name": "x"} becomes a
        // block holding `name`; without it, one attribute with an object value. It is passed down,
        // so deeper objects are blocks too.
        if (value.is_object() && nested_blocks) {
            out.items.push_back({.name = key, .is_block = true, .body = body_of(value, true)});
            continue;
        }
        if (std::optional<Expression> written = expression(value))
            out.items.push_back({.name = key, .value = std::move(*written)});
    }
    return out;
}

Item block(std::string type, std::vector<std::string> labels, Body body) {
    return {.name = std::move(type),
            .is_block = true,
            .labels = std::move(labels),
            .body = std::move(body)};
}

}  // namespace

Body read_tf_json(std::string_view text) {
    // With exceptions turned off, text that does not parse gives a discarded value, which is no
    // object, so the test below returns an empty body for it.
    const json document = json::parse(text, nullptr, false);
    Body out;
    if (!document.is_object()) return out;
    if (const auto terraform = document.find("terraform"); terraform != document.end()) {
        each_body(*terraform, [&](const json& body) {
            if (const auto backend = body.find("backend"); backend != body.end()) {
                each_body(*backend, [&](const json& types) {
                    // Named: a lambda cannot capture a structured binding under clang.
                    for (const auto& item : types.items()) {
                        const std::string& type = item.key();
                        each_body(item.value(), [&](const json& config) {
                            Body settings;
                            // {"backend": {"s3": {"bucket": "b"}}} becomes terraform { backend
                            // "s3" { bucket = "b" } }. Each backend body gets a `terraform` block
                            // of its own, even where the JSON had several under one.
                            settings.items.push_back(
                                block("backend", {type}, body_of(config, true)));
                            out.items.push_back(block("terraform", {}, std::move(settings)));
                        });
                    }
                });
            }
            if (const auto cloud = body.find("cloud"); cloud != body.end())
                each_body(*cloud, [&](const json& config) {
                    Body settings;
                    settings.items.push_back(block("cloud", {}, body_of(config, true)));
                    out.items.push_back(block("terraform", {}, std::move(settings)));
                });
        });
    }
    // Unlike the other sections, `data` is taken as an object and not as an array, since it is
    // searched by key straight away.
    if (const auto data = document.find("data"); data != document.end() && data->is_object()) {
        if (const auto reads = data->find("terraform_remote_state"); reads != data->end()) {
            each_body(*reads, [&](const json& named) {
                for (const auto& item : named.items()) {
                    const std::string& name = item.key();
                    each_body(item.value(), [&](const json& body) {
                        out.items.push_back(
                            block("data", {"terraform_remote_state", name}, body_of(body, false)));
                    });
                }
            });
        }
    }
    if (const auto variables = document.find("variable"); variables != document.end()) {
        each_body(*variables, [&](const json& named) {
            for (const auto& item : named.items()) {
                const std::string& name = item.key();
                each_body(item.value(), [&](const json& body) {
                    // A variable gives a block when its default can be written as an expression.
                    // With no default, or one that is null or an array, it is left out whole, so a
                    // reader cannot tell these cases apart.
                    const auto found = body.find("default");
                    if (found == body.end()) return;
                    std::optional<Expression> value = expression(*found);
                    if (!value) return;
                    Body settings;
                    settings.items.push_back({.name = "default", .value = std::move(*value)});
                    out.items.push_back(block("variable", {name}, std::move(settings)));
                });
            }
        });
    }
    return out;
}

}  // namespace hcl
