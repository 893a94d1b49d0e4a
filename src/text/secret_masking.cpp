/*
 * Hides secrets in backend settings by two rules: a value whose key is in a fixed table is
 * replaced whole, and in other values only the passwords inside URLs are. The KEY=VALUE form is
 * split at its first '=' and handed to those rules. The test for a secret runs the same masking
 * and compares, so it cannot disagree with what is shown.
 */
#include "text/secret_masking.hpp"

#include <algorithm>
#include <array>

namespace {

// The secret arguments of Terraform's backends (s3, azurerm, gcs, http, pg, consul, cos, oss,
// kubernetes, remote): never a path or a name.
constexpr std::array<std::string_view, 18> kSecretKeys = {
    "access_key",
    "access_token",
    "client_certificate_password",
    "client_key",
    "client_private_key_pem",
    "client_secret",
    "conn_str",
    "credentials",
    "encryption_key",
    "oidc_token",
    "password",
    "sas_token",
    "secret_id",
    "secret_key",
    "security_token",
    "session_token",
    "sts_token",
    "token",
};

}  // namespace

bool is_secret_backend_key(std::string_view key) {
    // A nested setting ("assume_role.session_token") is secret by its last part.
    const std::size_t dot = key.rfind('.');
    if (dot != std::string_view::npos) key = key.substr(dot + 1);
    return std::find(kSecretKeys.begin(), kSecretKeys.end(), key) != kSecretKeys.end();
}

std::string masked_credentials(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", scheme + 3)) {
        const std::size_t authority = scheme + 3;
        const std::size_t end = text.find_first_of("/?# \t\n\"'", authority);
        const std::string_view host_part = text.substr(authority, end - authority);
        // The last '@' ends the password, so one that holds an '@' itself is hidden whole.
        const std::size_t at = host_part.rfind('@');
        if (at == std::string_view::npos) continue;
        const std::size_t colon = host_part.find(':');
        // A colon after the '@' belongs to a port, as in "user@host:443", and leaves nothing to
        // hide.
        if (colon == std::string_view::npos || colon > at) continue;
        out.append(text.substr(from, authority + colon + 1 - from));
        out += "***";
        from = authority + at;
    }
    out.append(text.substr(from));
    return out;
}

std::string masked_setting(std::string_view key, std::string_view value) {
    if (is_secret_backend_key(key)) return "***";
    return masked_credentials(value);
}

std::string masked_backend_config(std::string_view value) {
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos) return masked_credentials(value);
    const std::string_view key = value.substr(0, equals);
    return std::string(key) + "=" + masked_setting(key, value.substr(equals + 1));
}

bool backend_config_holds_secret(std::string_view value) {
    return masked_backend_config(value) != value;
}
