/*
 * Computes a package's "h1:" hash in two stages. A walk lists each file's name, path, size, time
 * and inode, and the contents are read and digested only when that list differs from the one
 * stored with the directory's last hash. Lists and hashes sit in one map that threads share under
 * a mutex. A failure at either stage gives nothing and stores nothing, so the next call starts
 * over.
 */
#include "steps/provider_package_hash.hpp"

#include <fcntl.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "text/strings.hpp"

namespace {

namespace fs = std::filesystem;

struct PackageFile {
    std::string name;  // relative, '/'-separated
    std::string path;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    ino_t inode = 0;
    // `path` counts too: when package_dir is a link and comes to point at another directory, the
    // resolved paths differ and the old hash is not used again.
    bool operator==(const PackageFile&) const = default;
};

std::optional<std::vector<PackageFile>> package_files(const std::string& dir) {
    const std::optional<std::string> real = platform::real_path(dir);
    if (!real) return std::nullopt;
    const fs::path root = *real;
    std::error_code error;
    std::vector<PackageFile> files;
    // Directories are walked, not followed through links; a link is hashed as what it names.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        // A link to a directory is not skipped: stat finds no regular file behind it, and the
        // whole package gets no hash.
        if (it->is_directory(error) && !it->is_symlink(error)) continue;
        struct stat about {};
        if (stat(it->path().c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
        std::string name = it->path().lexically_relative(root).generic_string();
        // Each file is one line of the hashed text, so a newline in a name could pass for another
        // entry.
        if (name.find('\n') != std::string::npos) return std::nullopt;
        files.push_back({.name = std::move(name),
                         .path = it->path().string(),
                         .size = about.st_size,
                         .mtime_ns = static_cast<std::int64_t>(about.st_mtim.tv_sec) * 1000000000 +
                                     about.st_mtim.tv_nsec,
                         .inode = about.st_ino});
    }
    if (error) return std::nullopt;
    // Directory iteration has no fixed order, while the digest and the comparison with the stored
    // list both depend on it.
    std::sort(files.begin(), files.end(),
              [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
    return files;
}

std::optional<std::string> file_sha256_hex(const std::string& path) {
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    sha256_ctx context{};
    sha256_init(&context);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        sha256_update(&context, static_cast<std::size_t>(n), buffer.data());
    }
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return lower_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> hash_of(const std::vector<PackageFile>& files) {
    sha256_ctx context{};
    sha256_init(&context);
    for (const PackageFile& file : files) {
        const std::optional<std::string> hex = file_sha256_hex(file.path);
        if (!hex) return std::nullopt;
        const std::string line = *hex + "  " + file.name + "\n";
        sha256_update(&context, line.size(), reinterpret_cast<const std::uint8_t*>(line.data()));
    }
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    // The 32 digest bytes become (32 + 2) / 3 * 4 = 44 characters with padding, 47 with the
    // prefix.
    std::string encoded(BASE64_ENCODE_RAW_LENGTH(digest.size()), '\0');
    base64_encode_raw(encoded.data(), digest.size(), digest.data());
    return "h1:" + encoded;
}

struct KnownHash {
    std::vector<PackageFile> files;
    std::string hash;
};

}  // namespace

std::optional<std::string> provider_package_hash(const std::string& package_dir) {
    static std::mutex lock;
    static std::map<std::string, KnownHash> known;
    const std::optional<std::vector<PackageFile>> files = package_files(package_dir);
    if (!files) return std::nullopt;
    {
        const std::scoped_lock held(lock);
        const auto found = known.find(package_dir);
        if (found != known.end() && found->second.files == *files) return found->second.hash;
    }
    // Hashed without the lock, so other packages need not wait. The list was taken before the
    // contents are read: if a file's size, time or inode changes meanwhile, the next call sees
    // another list and hashes again.
    std::optional<std::string> hash = hash_of(*files);
    if (hash) {
        const std::scoped_lock held(lock);
        known[package_dir] = {.files = *files, .hash = *hash};
    }
    return hash;
}
