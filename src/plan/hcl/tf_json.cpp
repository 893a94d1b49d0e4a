#include "plan/hcl/tf_json.hpp"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::string quoted(const std::string& text) {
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
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (const char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A value as a native expression; nothing for arrays and nulls, which these readers never use.
std::string expression(const json& value) {
    if (value.is_string()) return quoted(value.get<std::string>());
    if (value.is_number() || value.is_boolean()) return value.dump();
    if (value.is_object()) {
        std::string out = "{\n";
        for (const auto& [key, inner] : value.items()) {
            const std::string written = expression(inner);
            if (written.empty()) continue;
            out += (is_identifier(key) ? key : quoted(key)) + " = " + written + "\n";
        }
        return out + "}";
    }
    return {};
}

// Each body of a block in the JSON forms Terraform takes: an object, or an array of objects.
template <typename Visit>
void each_body(const json& value, Visit visit) {
    if (value.is_object()) {
        visit(value);
    } else if (value.is_array()) {
        for (const json& item : value)
            if (item.is_object()) visit(item);
    }
}

// A block's attributes; nested objects are written as nested blocks (workspaces { ... }) where
// `nested_blocks`, else as object values.
std::string body_text(const json& body, bool nested_blocks) {
    std::string out;
    for (const auto& [key, value] : body.items()) {
        if (!is_identifier(key)) continue;
        if (value.is_object() && nested_blocks) {
            out += key + " {\n" + body_text(value, true) + "}\n";
            continue;
        }
        const std::string written = expression(value);
        if (!written.empty()) out += key + " = " + written + "\n";
    }
    return out;
}

}  // namespace

std::string native_text_of_tf_json(std::string_view text) {
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object()) return {};
    std::string out;
    if (const auto terraform = document.find("terraform"); terraform != document.end()) {
        each_body(*terraform, [&](const json& body) {
            if (const auto backend = body.find("backend"); backend != body.end()) {
                each_body(*backend, [&](const json& types) {
                    // Named: a lambda cannot capture a structured binding under clang.
                    for (const auto& item : types.items()) {
                        const std::string& type = item.key();
                        each_body(item.value(), [&](const json& config) {
                            out += "terraform {\nbackend " + quoted(type) + " {\n" +
                                   body_text(config, true) + "}\n}\n";
                        });
                    }
                });
            }
            if (const auto cloud = body.find("cloud"); cloud != body.end())
                each_body(*cloud, [&](const json& config) {
                    out += "terraform {\ncloud {\n" + body_text(config, true) + "}\n}\n";
                });
        });
    }
    if (const auto data = document.find("data"); data != document.end() && data->is_object()) {
        if (const auto reads = data->find("terraform_remote_state"); reads != data->end()) {
            each_body(*reads, [&](const json& named) {
                for (const auto& item : named.items()) {
                    const std::string& name = item.key();
                    each_body(item.value(), [&](const json& body) {
                        out += "data \"terraform_remote_state\" " + quoted(name) + " {\n" +
                               body_text(body, false) + "}\n";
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
                    const auto found = body.find("default");
                    if (found == body.end()) return;
                    const std::string written = expression(*found);
                    if (!written.empty())
                        out += "variable " + quoted(name) + " {\ndefault = " + written + "\n}\n";
                });
            }
        });
    }
    return out;
}
