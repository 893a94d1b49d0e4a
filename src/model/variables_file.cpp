/*
 * Tests a variables file against one folder; the same name may pass in another.
 */
#include "model/variables_file.hpp"

#include "platform/files/file_system.hpp"

bool vars_file_admitted(const std::string& folder_path,
                        const std::optional<std::string>& vars_file) {
    return vars_file && !vars_file->empty() &&
           platform::path_exists(platform::join_path(folder_path, *vars_file));
}
