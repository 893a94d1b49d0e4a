#include "workspace/url_masking.hpp"

namespace {

struct UserInfo {
    std::size_t secret_begin = std::string_view::npos;  // within the URL
    std::size_t secret_end = 0;
};

UserInfo find_secret(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, scheme_end);
    const std::size_t authority = scheme_end + 3;
    const auto authority_end = url.find_first_of("/?#", authority);
    const std::string_view host_part = url.substr(authority, authority_end - authority);
    const auto at = host_part.rfind('@');
    if (at == std::string_view::npos) return {};
    const auto colon = host_part.find(':');
    if (colon != std::string_view::npos && colon < at) {
        return {authority + colon + 1, authority + at};
    }
    // A bare user in an http(s) address is how access tokens are usually passed.
    if (scheme == "http" || scheme == "https") return {authority, authority + at};
    return {};
}

}  // namespace

std::string url_secret(std::string_view url) {
    const UserInfo info = find_secret(url);
    if (info.secret_begin == std::string_view::npos || info.secret_end <= info.secret_begin)
        return {};
    return std::string(url.substr(info.secret_begin, info.secret_end - info.secret_begin));
}

std::string mask_url_secret(std::string_view url) {
    const UserInfo info = find_secret(url);
    if (info.secret_begin == std::string_view::npos || info.secret_end <= info.secret_begin)
        return std::string(url);
    return std::string(url.substr(0, info.secret_begin)) + "***" +
           std::string(url.substr(info.secret_end));
}

std::string mask_secret_in(std::string_view text, std::string_view url) {
    const std::string secret = url_secret(url);
    std::string out(text);
    if (secret.empty()) return out;
    for (auto pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + 3)) {
        out.replace(pos, secret.size(), "***");
    }
    return out;
}
