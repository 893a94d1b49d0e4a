#pragma once

#include <optional>
#include <string>

// The variables file (--vars-file) is passed as given, but only when it names an existing
// entry relative to the folder (where Terraform will look for it). Empty or missing: left
// out silently.
bool vars_file_admitted(const std::string& folder_path,
                        const std::optional<std::string>& vars_file);
