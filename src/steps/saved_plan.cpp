#include "steps/saved_plan.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"

namespace {

constexpr const char* kDirectory = ".terraform";
constexpr const char* kPattern = "tfrunner-XXXXXX.tfplan";
constexpr int kSuffixLength = 7;  // ".tfplan"

}  // namespace

SavedPlanFile::SavedPlanFile(const std::string& folder_path) {
    const std::string directory = platform::join_path(folder_path, kDirectory);
    // Terraform's own directory; init leaves it out when there is nothing to install.
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(),
                                "cannot create directory '" + directory + "'");
    std::string name = platform::join_path(directory, kPattern);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkostemps creates the file exclusively (never through a link) with mode 0600.
    const platform::UniqueFd fd(mkostemps(buffer.data(), kSuffixLength, O_CLOEXEC));
    if (!fd.valid()) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a plan file in '" + directory + "'");
    }
    path_.assign(buffer.data());
    in_folder_ = std::string(kDirectory) + "/" + path_.substr(path_.rfind('/') + 1);
}

SavedPlanFile::SavedPlanFile(SavedPlanFile&& other) noexcept
    : in_folder_(std::move(other.in_folder_)), path_(std::move(other.path_)) {
    other.path_.clear();
}

SavedPlanFile::~SavedPlanFile() {
    if (!path_.empty()) unlink(path_.c_str());
}
