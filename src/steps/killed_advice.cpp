/*
 * Chooses between two warnings by the backend type that init saved in the folder's data directory.
 * The reader returns an empty string whenever it finds no usable type, without saying why, and the
 * advice treats that like "local". Any other type gets the force-unlock wording.
 */
#include "steps/killed_advice.hpp"

#include <fcntl.h>

#include <cstddef>
#include <nlohmann/json.hpp>

#include "model/terraform_data_dir.hpp"
#include "platform/files/capped_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

std::string recorded_backend_type(const std::string& folder_path) {
    // What init saved is small; a FIFO or a huge file put there is no backend.
    const auto text = platform::read_capped_file_at(
        AT_FDCWD, platform::join_path(terraform_data_dir(folder_path), "terraform.tfstate"),
        std::size_t{1} << 20);
    if (!text) return {};
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object, so the next check ends the search.
    const nlohmann::json recorded = nlohmann::json::parse(*text, nullptr, false);
    if (!recorded.is_object()) return {};
    const auto backend = recorded.find("backend");
    if (backend == recorded.end() || !backend->is_object()) return {};
    const auto type = backend->find("type");
    // get<std::string>() would throw on a number or null, hence the is_string() test; {"backend":
    // {"type": "s3"}} gives "s3".
    return type != backend->end() && type->is_string() ? type->get<std::string>() : std::string();
}

void log_killed_advice(const std::string& folder_path) {
    const std::string type = recorded_backend_type(folder_path);
    const std::string path = visible_text(folder_path);
    if (type.empty() || type == "local") {
        platform::log_warning("The state of " + path +
                              " is local: its lock ended with Terraform. Check terraform.tfstate "
                              "there before the next apply (Terraform keeps the one before in "
                              "terraform.tfstate.backup)");
        return;
    }
    platform::log_warning(
        "The state of " + path + " (" + visible_text(type) +
        " backend) may still be locked. The next plan there names the lock's ID in its \"Error "
        "acquiring the state lock\"; once the state is checked, release it with: terraform "
        "-chdir=" +
        shell_word(path) + " force-unlock LOCK_ID");
}
