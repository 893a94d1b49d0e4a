#include "steps/killed_advice.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

std::string recorded_backend_type(const std::string& folder_path) {
    const char* data_dir = std::getenv("TF_DATA_DIR");
    const std::string dir = data_dir != nullptr && *data_dir != '\0'
                                ? (*data_dir == '/' ? std::string(data_dir)
                                                    : platform::join_path(folder_path, data_dir))
                                : platform::join_path(folder_path, ".terraform");
    std::ifstream file(platform::join_path(dir, "terraform.tfstate"));
    if (!file) return {};
    const nlohmann::json recorded = nlohmann::json::parse(file, nullptr, false);
    if (!recorded.is_object()) return {};
    const auto backend = recorded.find("backend");
    if (backend == recorded.end() || !backend->is_object()) return {};
    const auto type = backend->find("type");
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
