#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "changes/digest_key.hpp"

namespace changes {

// A keyed hash (HMAC-SHA-256) of a change set.
struct Fingerprint {
    std::array<unsigned char, 32> bytes{};
    // 64 lower-case hex digits: what reports print.
    std::string hex() const;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// HMAC-SHA-256 under a DigestKey, fed in pieces (nettle).
class Hmac {
  public:
    explicit Hmac(const DigestKey& key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    Hmac(Hmac&&) noexcept;
    Hmac& operator=(Hmac&&) noexcept;

    void update(std::string_view bytes);
    // The hash of what was fed; the object is spent afterwards.
    Fingerprint finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Plain SHA-256 of bytes, fed in pieces: for what is hashed only to be fed on to an Hmac
// (a resource change's values), never published itself.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The hash of what was fed; starts afresh afterwards.
    std::array<unsigned char, 32> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// "sha256:<64 hex>" of a text.
std::string sha256_text(std::string_view text);

// Lower-case hex digits of bytes (lower_hex for bytes that are not text).
std::string hex_of(const unsigned char* bytes, std::size_t size);

}  // namespace changes
