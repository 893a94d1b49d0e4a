#include "platform/files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"

namespace platform {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
  public:
    explicit TemporaryName(std::string name) : name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    // Runs on every exception thrown between creation and rename, so a failed write leaves no
    // stray file.
    ~TemporaryName() {
        if (!kept_) unlink(name_.c_str());
    }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

  private:
    std::string name_;
    bool kept_ = false;
};

mode_t current_umask() {
    // Reading the umask means setting it; this runs once, outside any thread's file creation.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view text) {
    const std::string directory = directory_of(path);
    std::string pattern = directory + "/.tfrunner-tmp.XXXXXX";
    UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) fail(errno, "cannot create a temporary file in '" + directory + "'");
    TemporaryName temporary(pattern);
    if (fchmod(fd.get(), 0666 & ~current_umask()) != 0)
        fail(errno, "cannot set permissions of '" + path + "'");
    if (const auto written = write_all(fd.get(), text); !written)
        fail(written.error().value(), "cannot write '" + path + "'");
    if (fsync(fd.get()) != 0) fail(errno, "cannot write '" + path + "'");
    if (close(fd.release()) != 0) fail(errno, "cannot write '" + path + "'");
    if (rename(temporary.name().c_str(), path.c_str()) != 0)
        fail(errno, "cannot write '" + path + "'");
    temporary.keep();
    // The rename itself is durable once the directory is.
    const UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) fsync(dir.get());
}

void check_writable_directory(const std::string& dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) fail(errno, "cannot use directory '" + dir + "'");
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "cannot use directory '" + dir + "'");
    // Making a file there is the only proof: access() says yes to root on a read-only mount
    // and whatever the permissions.
    std::string pattern = dir + "/.tfrunner-tmp.XXXXXX";
    const UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) fail(errno, "cannot write in directory '" + dir + "'");
    unlink(pattern.c_str());
}

// A missing path is fine. lstat sees a dangling link that stat alone would report as missing, so
// such a link is refused, while a link to a regular file passes.
void check_replaceable_file(const std::string& path) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) return;
        fail(errno, "cannot use '" + path + "'");
    }
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        throw std::runtime_error("'" + path + "' exists and is not a regular file");
}

}  // namespace platform
