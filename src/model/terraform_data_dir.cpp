/*
 * Reads TF_DATA_DIR afresh on each call, so a changed environment shows at once.
 */
#include "model/terraform_data_dir.hpp"

#include <cstdlib>

#include "platform/files/file_system.hpp"

std::string terraform_data_dir(const std::string& folder_path) {
    const char* data_dir = std::getenv("TF_DATA_DIR");
    // A variable set to nothing counts as unset.
    if (data_dir == nullptr || *data_dir == '\0')
        return platform::join_path(folder_path, ".terraform");
    if (*data_dir == '/') return data_dir;
    return platform::join_path(folder_path, data_dir);
}
