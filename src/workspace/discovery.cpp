// Folder discovery: every directory below the clone that directly holds *.tf or *.tfvars
// files, in the order the file system lists them (no sorting, so two walks over an
// unchanged tree agree and the indexes chosen from one list hold for the next).

#include "workspace/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "model/error.hpp"
#include "platform/files/directory_entries.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/signals/side_by_side.hpp"
#include "platform/terminal/logging.hpp"
#include "text/visible_text.hpp"

namespace {

bool is_terraform_file_name(std::string_view name) {
    return name.ends_with(".tf") || name.ends_with(".tfvars");
}

bool is_reader_file_name(std::string_view name) {
    return name.ends_with(".tf.json") || name.ends_with(".tfvars.json") ||
           name == ".tfrunner-after";
}

// Ctrl-C is looked for once in so many directories: often enough to stop at once, rarely
// enough to cost nothing.
constexpr unsigned kDirectoriesPerInterruptCheck = 64;

// The clone's top directories are walked side by side on up to this many threads.
constexpr unsigned kMaxWalkers = 8;

// One walk below a directory: the folders it found in walk order, the warnings it would have
// logged, and the failure that ended it, if one did.
struct SubtreeWalk {
    std::vector<TerraformFolder> found;
    std::vector<std::string> warnings;
    std::optional<Error> failure;
};

class Walker {
  public:
    // Warnings go to `warnings` when given, else to the log.
    Walker(std::string root_path, std::vector<TerraformFolder>& found,
           std::vector<std::string>* warnings = nullptr)
        : root_path_(std::move(root_path)), found_(found), warnings_(warnings) {}

    // dir_fd: an open directory; name: its path below the root ("" for the root). A directory
    // that cannot be listed ends the walk, with what was found before it kept.
    Expected<void> walk(const platform::UniqueFd& dir_fd, const std::string& name) {
        if (++directories_ % kDirectoriesPerInterruptCheck == 0) platform::throw_if_interrupted();
        std::vector<std::string> files;
        std::vector<std::string> reader_files;
        std::vector<std::string> subdirs;
        const int listing_error =
            platform::for_each_entry(dir_fd.get(), [&](const platform::DirectoryEntry& entry) {
                if (is_directory(dir_fd.get(), entry)) {
                    subdirs.emplace_back(entry.name);
                } else if (is_terraform_file_name(entry.name)) {
                    files.emplace_back(entry.name);
                } else if (is_reader_file_name(entry.name)) {
                    reader_files.emplace_back(entry.name);
                }
            });
        if (listing_error != 0) return cannot_list(path_of(name), listing_error);

        if (!name.empty() && !files.empty())
            found_.push_back({.path = path_of(name),
                              .name = name,
                              .terraform_files = std::move(files),
                              .reader_files = std::move(reader_files)});

        if (name.empty() && subdirs.size() > 1) return walk_side_by_side(dir_fd, subdirs);
        for (const auto& sub : subdirs) {
            if (Expected<void> walked = walk_below(dir_fd, name, sub); !walked) return walked;
        }
        return {};
    }

    static tl::unexpected<Error> cannot_list(const std::string& path, int number) {
        return error(ErrorKind::kFailed,
                     "cannot list '" + path + "': " + std::generic_category().message(number));
    }

    std::string path_of(const std::string& name) const {
        if (name.empty()) return root_path_;
        if (!root_path_.empty() && root_path_.back() == '/') return root_path_ + name;
        return root_path_ + "/" + name;
    }

  private:
    // The subdirectory `sub` of the directory `name`, open as dir_fd, walked.
    Expected<void> walk_below(const platform::UniqueFd& dir_fd, const std::string& name,
                              const std::string& sub) {
        const std::string sub_name = name.empty() ? sub : name + "/" + sub;
        // O_NOFOLLOW: links are never walked, so a link loop cannot trap us.
        const platform::UniqueFd sub_fd(
            openat(dir_fd.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub_fd.valid()) {
            // One unreadable directory does not hide the rest of the repository.
            warn("Skipping folder " + visible_text(path_of(sub_name)) + ": " +
                 std::strerror(errno));
            return {};
        }
        return walk(sub_fd, sub_name);
    }

    // The top directories, each walked on its own and taken in listing order after, so the
    // list, the warnings and where a failure ends the walk are those of one walk in order.
    // An interrupt in any walk is thrown on here by side_by_side.
    Expected<void> walk_side_by_side(const platform::UniqueFd& dir_fd,
                                     const std::vector<std::string>& subdirs) {
        std::vector<SubtreeWalk> walks(subdirs.size());
        platform::side_by_side(
            subdirs.size(), std::min<unsigned>(kMaxWalkers, std::thread::hardware_concurrency()),
            [&](std::size_t i) {
                SubtreeWalk& here = walks[i];
                const Expected<void> walked = Walker(root_path_, here.found, &here.warnings)
                                                  .walk_below(dir_fd, "", subdirs[i]);
                if (!walked) here.failure = walked.error();
            });
        for (SubtreeWalk& here : walks) {
            for (const std::string& warning : here.warnings) warn(warning);
            std::move(here.found.begin(), here.found.end(), std::back_inserter(found_));
            if (here.failure) return tl::unexpected(std::move(*here.failure));
        }
        return {};
    }

    void warn(const std::string& text) {
        if (warnings_ != nullptr) {
            warnings_->push_back(text);
        } else {
            platform::log_warning(text);
        }
    }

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
    std::vector<std::string>* warnings_;
    unsigned directories_ = 0;
};

}  // namespace

std::vector<TerraformFolder> find_terraform_folders(const std::string& repo_dir) {
    std::vector<TerraformFolder> found;
    platform::throw_if_interrupted();
    const platform::UniqueFd root_fd(open(repo_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int open_error = errno;
    std::optional<std::string> failure;
    try {
        const Expected<void> walked = root_fd.valid() ? Walker(repo_dir, found).walk(root_fd, "")
                                                      : Walker::cannot_list(repo_dir, open_error);
        if (!walked) failure = walked.error().message;
    } catch (const std::exception& error) {
        // The platform's own failures (no thread for a walk) end the walk the same way.
        failure = error.what();
    }
    if (failure) platform::log_error("Error finding Terraform folders: " + visible_text(*failure));
    return found;
}
