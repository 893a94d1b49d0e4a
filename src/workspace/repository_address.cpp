#include "workspace/repository_address.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text;
}

// The address without a trailing "/", ".git" or both.
std::string_view bare(std::string_view address) {
    address = without_trailing_slashes(address);
    if (address.ends_with(".git")) address.remove_suffix(4);
    return without_trailing_slashes(address);
}

// "https://user:token@host/x" -> "https://host/x"; other addresses unchanged.
std::string without_credentials(std::string_view address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return std::string(address);
    const std::size_t authority = scheme_end + 3;
    const auto authority_end = address.find_first_of("/?#", authority);
    const auto at = address.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, authority)) +
           std::string(address.substr(authority + at + 1));
}

// The local path an address names, absolute; nothing for a remote address. As git reads
// it: "scheme://" is remote unless the scheme is file, and "host:path" (a colon before any
// "/") is remote.
std::optional<std::filesystem::path> local_path(std::string_view address) {
    if (address.starts_with("file://")) {
        address.remove_prefix(7);
    } else if (address.find("://") != std::string_view::npos) {
        return std::nullopt;
    } else {
        const auto colon = address.find(':');
        if (colon != std::string_view::npos && colon < address.find('/')) return std::nullopt;
    }
    if (address.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(std::string(address), error);
    if (error) return std::nullopt;
    return path.lexically_normal();
}

// The same directory on disk, whatever the spelling (links, "..", a ".git" left off).
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto identify = [](const std::filesystem::path& path) -> std::optional<struct stat> {
        struct stat info {};
        for (const std::string& candidate : {path.string(), path.string() + ".git"}) {
            if (stat(candidate.c_str(), &info) == 0) return info;
        }
        return std::nullopt;
    };
    const auto first = identify(a);
    const auto second = identify(b);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

}  // namespace

bool same_repository(std::string_view configured, std::string_view recorded) {
    const auto configured_path = local_path(configured);
    const auto recorded_path = local_path(recorded);
    if (configured_path && recorded_path) {
        return same_directory(*configured_path, *recorded_path) ||
               bare(configured_path->string()) == bare(recorded_path->string());
    }
    return bare(without_credentials(configured)) == bare(without_credentials(recorded));
}
