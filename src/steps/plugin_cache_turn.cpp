#include "steps/plugin_cache_turn.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string_view>

#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "steps/provider_package_hash.hpp"
#include "steps/shared_resources.hpp"

namespace {

constexpr const char* kLockFileName = ".tfrunner-init.lock";
constexpr int kTurnPollMs = 20;
// Each provider's lock is one byte of the lock file, at an offset its address hashes to: one
// descriptor holds them all, and a child given it holds them too. Two addresses that meet at
// one byte only wait for each other.
constexpr std::uint64_t kProviderLockSpan = std::uint64_t{1} << 40;

bool name_part(std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                      c == '.';
           });
}

// HOST/NAMESPACE/TYPE, each a name that is safe as a path part.
bool provider_address(std::string_view address) {
    int parts = 0;
    for (std::size_t from = 0;; ++parts) {
        const std::size_t slash = address.find('/', from);
        if (!name_part(address.substr(from, slash - from))) return false;
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return parts == 2;
}

bool version_part(std::string_view version) {
    return !version.empty() && version != "." && version != ".." &&
           version.find_first_not_of(
               "0123456789abcdefghijklmnopqrstuvwxyz"
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ.+-_") == std::string_view::npos;
}

bool entry_matches(const std::string& cache_dir, const ProviderNeed& need) {
    if (need.version.empty() || !version_part(need.version)) return false;
    const bool any_h1 = std::any_of(need.hashes.begin(), need.hashes.end(), [](const auto& hash) {
        return std::string_view(hash).substr(0, 3) == "h1:";
    });
    if (!any_h1) return false;  // a zip hash never matches an unpacked entry
    const std::string entry =
        cache_dir + "/" + need.address + "/" + need.version + "/" + provider_platform();
    struct stat about {};
    if (stat(entry.c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) return false;
    const std::optional<std::string> hash = provider_package_hash(entry);
    return hash && std::find(need.hashes.begin(), need.hashes.end(), *hash) != need.hashes.end();
}

off_t provider_offset(std::string_view address) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : address) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<off_t>(1 + hash % kProviderLockSpan);
}

bool lock_byte(int fd, off_t offset, CacheUse use) {
    struct flock range {};
    range.l_type = use == CacheUse::kRead ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    while (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        platform::fail(errno, "cannot lock the plugin cache's lock file");
    }
    return true;
}

bool holds_file_at(int fd, const std::string& path) {
    struct stat held {};
    struct stat at_path {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &at_path) == 0 &&
           held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino;
}

std::mutex& in_process_init_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string provider_platform() {
#if defined(__x86_64__)
    constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
    constexpr const char* kArch = "arm64";
#elif defined(__i386__)
    constexpr const char* kArch = "386";
#elif defined(__arm__)
    constexpr const char* kArch = "arm";
#else
    constexpr const char* kArch = "unknown";
#endif
    return std::string("linux_") + kArch;
}

CacheAccess cache_access(const std::string& cache_dir, const PluginCacheNeeds& needs) {
    if (!needs.known) return {.whole_cache = true};
    std::map<std::string, CacheUse> uses;
    for (const ProviderNeed& need : needs.providers) {
        if (!provider_address(need.address)) return {.whole_cache = true};
        const CacheUse use = entry_matches(cache_dir, need) ? CacheUse::kRead : CacheUse::kInstall;
        const auto [at, added] = uses.emplace(need.address, use);
        if (!added && use == CacheUse::kInstall) at->second = use;
    }
    CacheAccess access;
    for (const auto& [address, use] : uses) access.providers.push_back({address, use});
    return access;
}

PluginCacheTurn::PluginCacheTurn(const PluginCacheNeeds* needs) {
    for (;;) {
        platform::throw_if_interrupted();
        if (_try_take(needs)) return;
        // Another init, of this run or another, holds what we need: wait a moment, Ctrl-C let
        // in.
        platform::wait_interruptibly(nullptr, 0, kTurnPollMs);
    }
}

PluginCacheTurn::PluginCacheTurn(const PluginCacheNeeds* /*needs*/, NoWait) {}

std::unique_ptr<PluginCacheTurn> PluginCacheTurn::try_take(const PluginCacheNeeds* needs) {
    std::unique_ptr<PluginCacheTurn> turn(new PluginCacheTurn(needs, NoWait{}));
    if (!turn->_try_take(needs)) turn.reset();
    return turn;
}

bool PluginCacheTurn::_try_take(const PluginCacheNeeds* needs) {
    const std::optional<std::string> dir = plugin_cache_dir();
    if (!dir) return true;
    struct stat about {};
    if (stat(dir->c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) return true;  // never made
    CacheAccess access = needs ? cache_access(*dir, *needs) : CacheAccess{.whole_cache = true};
    const std::string path = platform::join_path(*dir, kLockFileName);
    fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_.valid() && (errno == EROFS || errno == EACCES)) {
        // Read-only: an existing file's exclusive lock still keeps out every other init, and a
        // provider's exclusive lock would need a descriptor open to write.
        fd_.reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        access = {.whole_cache = true};
    }
    if (!fd_.valid()) {
        // No lock file there: this run's inits still take turns.
        in_process_ = std::unique_lock(in_process_init_lock(), std::try_to_lock);
        if (!in_process_.owns_lock()) return false;
        access_ = CacheAccess{.whole_cache = true};
        return true;
    }
    if (!_try_lock(path, access)) {
        fd_.reset();
        return false;
    }
    access_ = std::move(access);
    return true;
}

bool PluginCacheTurn::_try_lock(const std::string& path, const CacheAccess& access) {
    while (flock(fd_.get(), (access.whole_cache ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        platform::fail(errno, "cannot lock '" + path + "'");
    }
    // An older release removes the file while it still holds it: whoever waited on that file
    // takes the new one.
    if (!holds_file_at(fd_.get(), path)) return false;
    std::vector<std::pair<off_t, CacheUse>> bytes;
    for (const ProviderUse& provider : access.providers) {
        bytes.emplace_back(provider_offset(provider.address), provider.use);
    }
    // In one order everywhere, installing first where two addresses meet at one byte.
    std::sort(bytes.begin(), bytes.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second == CacheUse::kInstall;
    });
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && bytes[i].first == bytes[i - 1].first) continue;
        if (!lock_byte(fd_.get(), bytes[i].first, bytes[i].second)) return false;
    }
    return true;
}
