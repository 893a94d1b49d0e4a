#pragma once

#include <string>
#include <string_view>

// Backend settings shown in logs, reports, pipelines and error messages with their secrets
// hidden. The keys are the exact names Terraform's backends document as secret; `key` (the
// state's path in s3 and azurerm) is none of them.

// Whether a backend setting named `key` holds a secret ("password", "token", "sas_token", ...).
bool is_secret_backend_key(std::string_view key);

// The text with the password of every "scheme://user:password@" in it shown as "***".
std::string masked_credentials(std::string_view text);

// A setting's value as it may be shown: "***" for a secret key, else the value with
// masked_credentials.
std::string masked_setting(std::string_view key, std::string_view value);

// A --backend-config value as it may be shown: KEY=VALUE masked by masked_setting, anything
// else (a file's path) with masked_credentials.
std::string masked_backend_config(std::string_view value);

// Whether masked_backend_config would hide anything in `value`.
bool backend_config_holds_secret(std::string_view value);
