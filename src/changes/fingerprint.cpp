#include "changes/fingerprint.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <new>
#include <stdexcept>
#include <string>

namespace changes {

namespace {

// Pieces are gathered up to this size before libcrypto sees them: a plan's tokens are a few
// bytes each, and each call into libcrypto costs more than hashing a few bytes.
constexpr std::size_t kGatherBytes = std::size_t{16} * 1024;

[[noreturn]] void crypto_failed(const char* what) {
    // libcrypto fails here only when it cannot allocate or lacks SHA-256 itself.
    throw std::runtime_error(std::string("libcrypto: cannot ") + what);
}

}  // namespace

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

std::string Fingerprint::hex() const {
    return hex_of(bytes.data(), bytes.size());
}

struct Hmac::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    std::string gathered;
    ~State() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

Hmac::Hmac(const DigestKey& key) : state_(std::make_unique<State>()) {
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (state_->mac == nullptr) crypto_failed("fetch HMAC");
    state_->context = EVP_MAC_CTX_new(state_->mac);
    if (state_->context == nullptr) crypto_failed("make an HMAC context");
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.bytes().data());
    if (EVP_MAC_init(state_->context, key_bytes, key.bytes().size(), params) != 1)
        crypto_failed("start an HMAC");
    state_->gathered.reserve(kGatherBytes);
}

Hmac::~Hmac() = default;
Hmac::Hmac(Hmac&&) noexcept = default;
Hmac& Hmac::operator=(Hmac&&) noexcept = default;

void Hmac::update(std::string_view bytes) {
    if (state_->gathered.size() + bytes.size() > kGatherBytes) {
        _flush();
        if (bytes.size() > kGatherBytes) {
            if (EVP_MAC_update(state_->context,
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size()) != 1)
                crypto_failed("feed an HMAC");
            return;
        }
    }
    state_->gathered.append(bytes);
}

void Hmac::_flush() {
    if (state_->gathered.empty()) return;
    if (EVP_MAC_update(state_->context,
                       reinterpret_cast<const unsigned char*>(state_->gathered.data()),
                       state_->gathered.size()) != 1)
        crypto_failed("feed an HMAC");
    state_->gathered.clear();
}

Fingerprint Hmac::finish() {
    _flush();
    Fingerprint result;
    std::size_t size = 0;
    if (EVP_MAC_final(state_->context, result.bytes.data(), &size, result.bytes.size()) != 1 ||
        size != result.bytes.size())
        crypto_failed("finish an HMAC");
    return result;
}

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    std::string gathered;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        crypto_failed("start a SHA-256");
    state_->gathered.reserve(kGatherBytes);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (state_->gathered.size() + bytes.size() > kGatherBytes) {
        _flush();
        if (bytes.size() > kGatherBytes) {
            if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
                crypto_failed("feed a SHA-256");
            return;
        }
    }
    state_->gathered.append(bytes);
}

void Sha256::_flush() {
    if (state_->gathered.empty()) return;
    if (EVP_DigestUpdate(state_->context, state_->gathered.data(), state_->gathered.size()) != 1)
        crypto_failed("feed a SHA-256");
    state_->gathered.clear();
}

std::array<unsigned char, 32> Sha256::finish() {
    _flush();
    std::array<unsigned char, 32> result{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, result.data(), &size) != 1 || size != result.size() ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        crypto_failed("finish a SHA-256");
    return result;
}

std::string sha256_text(std::string_view text) {
    Sha256 hash;
    hash.update(text);
    const auto digest = hash.finish();
    return "sha256:" + hex_of(digest.data(), digest.size());
}

}  // namespace changes
