/*
 * Pins the keyed hash to known answers, shows where its key comes from, and checks what a run's
 * digest id depends on. The key test moves one environment variable through set, empty and unset,
 * in that order. The id test uses hand-made fingerprints that differ in one byte, so no plan is
 * read.
 */
#include "changes/fingerprint.hpp"

#include <gtest/gtest.h>

#include "changes/digest_id.hpp"
#include "support/scoped_env.hpp"

namespace {

// RFC 4231's second case, fed in pieces; SHA-256 of "abc" (FIPS 180-2).
TEST(Hmac, KnownAnswersWhateverThePieces) {
    changes::Hmac hmac(changes::DigestKey::from_bytes("Jefe"));
    // The pieces join to "what do ya want for nothing?", so a hash that restarted or padded at an
    // update would miss the expected value.
    hmac.update("what do ya");
    hmac.update(" want for nothing?");
    EXPECT_EQ(hmac.finish().hex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(changes::sha256_text("abc"),
              "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DigestKey, FromTheEnvironmentElseRandomForTheRun) {
    test_support::ScopedEnv env;
    env.set("TFRUNNER_DIGEST_KEY", "shared secret");
    const auto shared = changes::DigestKey::from_environment();
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->bytes(), "shared secret");
    EXPECT_EQ(shared->origin_word(), "TFRUNNER_DIGEST_KEY");

    // Set but empty is an error, not a fall back to a random key.
    env.set("TFRUNNER_DIGEST_KEY", "");
    const auto empty = changes::DigestKey::from_environment();
    ASSERT_FALSE(empty.has_value());
    EXPECT_NE(empty.error().find("TFRUNNER_DIGEST_KEY is set but empty"), std::string::npos);

    env.unset("TFRUNNER_DIGEST_KEY");
    const auto first = changes::DigestKey::from_environment();
    const auto second = changes::DigestKey::from_environment();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->origin_word(), "run");
    EXPECT_EQ(first->bytes().size(), 32U);
    // Two random 32-byte keys practically never match, so equality would mean a fixed or cached
    // key.
    EXPECT_NE(first->bytes(), second->bytes());
}

TEST(RunDigestId, NamesTheActionWorkspaceAndEveryFingerprintInAnyOrder) {
    changes::Fingerprint a, b;
    a.bytes[0] = 1;
    b.bytes[0] = 2;
    const auto id = changes::run_digest_id("apply", "default", {{"x", a}, {"y", b}});
    EXPECT_EQ(id.rfind("sha256:", 0), 0U);
    EXPECT_EQ(id, changes::run_digest_id("apply", "default", {{"y", b}, {"x", a}}));
    EXPECT_NE(id, changes::run_digest_id("destroy", "default", {{"x", a}, {"y", b}}));
    EXPECT_NE(id, changes::run_digest_id("apply", "prod", {{"x", a}, {"y", b}}));
    // Names and fingerprints are the same here, only paired differently, so the id has to bind a
    // fingerprint to its name.
    EXPECT_NE(id, changes::run_digest_id("apply", "default", {{"x", b}, {"y", a}}));
    EXPECT_NE(id, changes::run_digest_id("apply", "default", {{"x", a}, {"y", std::nullopt}}));
    // A name cannot pose as two entries.
    EXPECT_NE(changes::run_digest_id("apply", "default", {{"x\t" + b.hex() + "\ny", a}}),
              changes::run_digest_id("apply", "default", {{"x", b}, {"y", a}}));
}

}  // namespace
