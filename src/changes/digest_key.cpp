/*
 * Makes the fingerprint key, from the environment variable when it is set and from the system's
 * random source otherwise, and keeps with the bytes which of the two it was.
 */
#include "changes/digest_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace changes {

namespace {
constexpr std::size_t kRandomKeyBytes = 32;
}

tl::expected<DigestKey, std::string> DigestKey::from_environment() {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(kDigestKeyVariable).c_str());
    if (value == nullptr) return random();
    if (*value == '\0')
        return tl::unexpected(std::string(kDigestKeyVariable) +
                              " is set but empty: give it a secret, or unset it for a key of "
                              "this run alone");
    return DigestKey(value, Origin::kEnvironment);
}

DigestKey DigestKey::from_bytes(std::string bytes, Origin origin) {
    return {std::move(bytes), origin};
}

tl::expected<DigestKey, std::string> DigestKey::random() {
    std::string bytes(kRandomKeyBytes, '\0');
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so each round fills on from `got`. A call
    // interrupted by a signal wrote nothing and is repeated.
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Must come before the cast below, which would turn -1 into a huge count.
        if (n < 0)
            return tl::unexpected(std::string("cannot make a random key for the fingerprints: ") +
                                  std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    return DigestKey(std::move(bytes), Origin::kRun);
}

std::string_view DigestKey::origin_word() const {
    return origin_ == Origin::kEnvironment ? kDigestKeyVariable : std::string_view("run");
}

}  // namespace changes
