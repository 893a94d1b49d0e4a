/*
 * Wraps nettle's SHA-256 and HMAC-SHA-256 contexts behind pointers to State, so that the header
 * needs no nettle type. Bytes go in through repeated update calls, and finish writes the 32-byte
 * digest. Only the joined bytes count: "ab" then "c" hashes like "abc", so callers that need
 * boundaries must feed them too.
 */
#include "changes/fingerprint.hpp"

#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <string_view>

#include "text/strings.hpp"

namespace changes {

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    return lower_hex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

std::string Fingerprint::hex() const {
    return hex_of(bytes.data(), bytes.size());
}

struct Hmac::State {
    hmac_sha256_ctx context{};
};

Hmac::Hmac(const DigestKey& key) : state_(std::make_unique<State>()) {
    hmac_sha256_set_key(&state_->context, key.bytes().size(),
                        reinterpret_cast<const std::uint8_t*>(key.bytes().data()));
}

// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
Hmac::~Hmac() = default;
// A moved-from Hmac has a null state_, so it must not be fed or finished until another is assigned
// to it.
Hmac::Hmac(Hmac&&) noexcept = default;
Hmac& Hmac::operator=(Hmac&&) noexcept = default;

void Hmac::update(std::string_view bytes) {
    hmac_sha256_update(&state_->context, bytes.size(),
                       reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

Fingerprint Hmac::finish() {
    Fingerprint result;
    hmac_sha256_digest(&state_->context, result.bytes.size(), result.bytes.data());
    return result;
}

struct Sha256::State {
    sha256_ctx context{};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    sha256_init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    sha256_update(&state_->context, bytes.size(),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> result{};
    sha256_digest(&state_->context, result.size(), result.data());  // and starts afresh
    return result;
}

std::string sha256_text(std::string_view text) {
    Sha256 hash;
    hash.update(text);
    const auto digest = hash.finish();
    return "sha256:" + hex_of(digest.data(), digest.size());
}

}  // namespace changes
