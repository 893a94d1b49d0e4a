#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace changes {

// The key of every change-set fingerprint in a run. Fingerprints are published (reports,
// pull requests) and hash the plans' values, secrets included, so they are keyed: without
// the key, a short secret cannot be guessed offline from a fingerprint.
// The key is TFRUNNER_DIGEST_KEY's bytes when it is set (a CI secret that a plan job and a
// later apply job share, so their fingerprints compare), else random bytes made for this run
// (fingerprints then compare within the run only). It is never printed or written.
class DigestKey {
  public:
    enum class Origin { kEnvironment, kRun };

    // Reads TFRUNNER_DIGEST_KEY. Fails when it is set but empty (a CI variable that did not
    // expand would otherwise key every run alike), or when no random key can be made.
    static tl::expected<DigestKey, std::string> from_environment();
    // A key of these bytes (tests, and callers that read the key elsewhere).
    static DigestKey from_bytes(std::string bytes, Origin origin = Origin::kEnvironment);
    // Random bytes made now. Fails when the system gives no randomness.
    static tl::expected<DigestKey, std::string> random();

    Origin origin() const { return origin_; }
    // "TFRUNNER_DIGEST_KEY" or "run": what the report says the fingerprints are keyed with.
    std::string_view origin_word() const;
    const std::string& bytes() const { return bytes_; }

  private:
    DigestKey(std::string bytes, Origin origin) : bytes_(std::move(bytes)), origin_(origin) {}
    std::string bytes_;
    Origin origin_;
};

inline constexpr std::string_view kDigestKeyVariable = "TFRUNNER_DIGEST_KEY";

}  // namespace changes
