// Folder discovery: every directory below the clone that directly holds *.tf or *.tfvars
// files, in the order the file system lists them (no sorting, so two walks over an
// unchanged tree agree and the indexes chosen from one list hold for the next).

#include "workspace/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/files/unique_dir.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "text/visible_text.hpp"

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_terraform_file_name(std::string_view name) {
    return ends_with(name, ".tf") || ends_with(name, ".tfvars");
}

class Walker {
  public:
    Walker(std::string root_path, std::vector<TerraformFolder>& found)
        : root_path_(std::move(root_path)), found_(found) {}

    // dir_fd: an open directory; name: its path below the root ("" for the root).
    void walk(platform::UniqueFd dir_fd, const std::string& name) {
        platform::throw_if_interrupted();
        const platform::UniqueDir listing(std::move(dir_fd));
        if (!listing.valid()) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot list '" + path_of(name) + "'");
        }
        DIR* dir = listing.get();
        std::vector<std::string> files;
        std::vector<std::string> subdirs;
        errno = 0;
        while (dirent* entry = readdir(dir)) {
            const std::string_view entry_name = entry->d_name;
            if (entry_name == "." || entry_name == "..") {
                errno = 0;
                continue;
            }
            if (is_directory(dirfd(dir), entry)) {
                subdirs.emplace_back(entry_name);
            } else if (is_terraform_file_name(entry_name)) {
                files.emplace_back(entry_name);
            }
            errno = 0;
        }
        if (errno != 0)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot list '" + path_of(name) + "'");

        if (!name.empty() && !files.empty())
            found_.push_back({path_of(name), name, std::move(files)});

        for (const auto& sub : subdirs) {
            const std::string sub_name = name.empty() ? sub : name + "/" + sub;
            // O_NOFOLLOW: links are never walked, so a link loop cannot trap us.
            platform::UniqueFd sub_fd(
                openat(dirfd(dir), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub_fd.valid()) {
                // One unreadable directory does not hide the rest of the repository.
                platform::log_warning("Skipping folder " + visible_text(path_of(sub_name)) + ": " +
                                      std::strerror(errno));
                continue;
            }
            walk(std::move(sub_fd), sub_name);
        }
    }

    std::string path_of(const std::string& name) const {
        if (name.empty()) return root_path_;
        if (!root_path_.empty() && root_path_.back() == '/') return root_path_ + name;
        return root_path_ + "/" + name;
    }

  private:
    // Symbolic links count as file entries, never as directories.
    static bool is_directory(int parent_fd, const dirent* entry) {
        if (entry->d_type == DT_DIR) return true;
        if (entry->d_type != DT_UNKNOWN) return false;
        struct stat info {};
        return fstatat(parent_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode);
    }

    std::string root_path_;
    std::vector<TerraformFolder>& found_;
};

}  // namespace

std::vector<TerraformFolder> find_terraform_folders(const std::string& repo_dir) {
    std::vector<TerraformFolder> found;
    try {
        platform::UniqueFd root_fd(open(repo_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_fd.valid())
            throw std::system_error(errno, std::generic_category(),
                                    "cannot list '" + repo_dir + "'");
        Walker(repo_dir, found).walk(std::move(root_fd), "");
    } catch (const std::exception& error) {
        platform::log_error("Error finding Terraform folders: " + visible_text(error.what()));
    }
    return found;
}
