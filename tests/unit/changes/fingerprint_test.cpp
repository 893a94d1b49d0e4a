#include "changes/fingerprint.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace {

// RFC 4231's second case, fed in pieces; SHA-256 of "abc" (FIPS 180-2).
TEST(Hmac, KnownAnswersWhateverThePieces) {
    changes::Hmac hmac(changes::DigestKey::from_bytes("Jefe"));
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
    EXPECT_NE(first->bytes(), second->bytes());
}

}  // namespace
