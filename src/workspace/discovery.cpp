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

#include "platform/files/directory_entries.hpp"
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

bool is_reader_file_name(std::string_view name) {
    return ends_with(name, ".tf.json") || ends_with(name, ".tfvars.json") ||
           name == ".tfrunner-after";
}

// Ctrl-C is looked for once in so many directories: often enough to stop at once, rarely
// enough to cost nothing.
constexpr unsigned kDirectoriesPerInterruptCheck = 64;

class Walker {
  public:
    Walker(std::string root_path, std::vector<TerraformFolder>& found)
        : root_path_(std::move(root_path)), found_(found) {}

    // dir_fd: an open directory; name: its path below the root ("" for the root).
    void walk(const platform::UniqueFd& dir_fd, const std::string& name) {
        if (++directories_ % kDirectoriesPerInterruptCheck == 0) platform::throw_if_interrupted();
        std::vector<std::string> files;
        std::vector<std::string> reader_files;
        std::vector<std::string> subdirs;
        const int error =
            platform::for_each_entry(dir_fd.get(), [&](const platform::DirectoryEntry& entry) {
                if (is_directory(dir_fd.get(), entry)) {
                    subdirs.emplace_back(entry.name);
                } else if (is_terraform_file_name(entry.name)) {
                    files.emplace_back(entry.name);
                } else if (is_reader_file_name(entry.name)) {
                    reader_files.emplace_back(entry.name);
                }
            });
        if (error != 0)
            throw std::system_error(error, std::generic_category(),
                                    "cannot list '" + path_of(name) + "'");

        if (!name.empty() && !files.empty())
            found_.push_back({.path = path_of(name),
                              .name = name,
                              .terraform_files = std::move(files),
                              .reader_files = std::move(reader_files)});

        for (const auto& sub : subdirs) {
            const std::string sub_name = name.empty() ? sub : name + "/" + sub;
            // O_NOFOLLOW: links are never walked, so a link loop cannot trap us.
            const platform::UniqueFd sub_fd(
                openat(dir_fd.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub_fd.valid()) {
                // One unreadable directory does not hide the rest of the repository.
                platform::log_warning("Skipping folder " + visible_text(path_of(sub_name)) + ": " +
                                      std::strerror(errno));
                continue;
            }
            walk(sub_fd, sub_name);
        }
    }

    std::string path_of(const std::string& name) const {
        if (name.empty()) return root_path_;
        if (!root_path_.empty() && root_path_.back() == '/') return root_path_ + name;
        return root_path_ + "/" + name;
    }

  private:
    // Symbolic links count as file entries, never as directories. The listing's own type
    // decides; only a file system that gives none is asked.
    static bool is_directory(int parent_fd, const platform::DirectoryEntry& entry) {
        if (entry.type == DT_DIR) return true;
        if (entry.type != DT_UNKNOWN) return false;
        struct stat info {};
        const std::string name(entry.name);
        return fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode);
    }

    std::string root_path_;
    std::vector<TerraformFolder>& found_;
    unsigned directories_ = 0;
};

}  // namespace

std::vector<TerraformFolder> find_terraform_folders(const std::string& repo_dir) {
    std::vector<TerraformFolder> found;
    try {
        platform::throw_if_interrupted();
        const platform::UniqueFd root_fd(
            open(repo_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_fd.valid())
            throw std::system_error(errno, std::generic_category(),
                                    "cannot list '" + repo_dir + "'");
        Walker(repo_dir, found).walk(root_fd, "");
    } catch (const std::exception& error) {
        platform::log_error("Error finding Terraform folders: " + visible_text(error.what()));
    }
    return found;
}
