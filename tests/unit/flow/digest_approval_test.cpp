/*
 * Checks what read_approved_review makes of its one string argument, which may be a digest or the
 * path of a JSON report. A success carries the digest and, for a report, also the action, the
 * workspace and a fingerprint per folder; a refusal carries a message. Reports are written to a
 * temporary directory first, so the reader works on real files.
 */
#include "flow/digest_approval.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

const std::string kDigest = "sha256:" + std::string(64, 'a');

TEST(DigestApproval, ADigestIsTakenAsGivenAndAReportForItsDigestAndEachFoldersFingerprint) {
    const auto digest = read_approved_review(kDigest);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->digest, kDigest);
    EXPECT_FALSE(digest->fingerprints);

    const test_support::TempDir dir;
    test_support::write_file(dir / "review.json", R"({
        "action": "plan_only", "workspace": "prod", "review_digest": ")" +
                                                      kDigest + R"(",
        "folders": [{"name": "net", "plan": {"fingerprint": "f1"}},
                    {"name": "app", "plan": null},
                    {"name": "db"}, 7, {"plan": {"fingerprint": "nameless"}}]})");
    const auto report = read_approved_review(dir / "review.json");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->digest, kDigest);
    EXPECT_EQ(report->action, "plan_only");
    EXPECT_EQ(report->workspace, "prod");
    // A null plan and an absent plan both keep their folder, without a fingerprint. The bare 7 and
    // the entry without a name add nothing to the map.
    const std::map<std::string, std::optional<std::string>> expected{
        {"net", "f1"}, {"app", std::nullopt}, {"db", std::nullopt}};
    EXPECT_EQ(report->fingerprints, expected);
}

TEST(DigestApproval, WhatIsNeitherADigestNorAReviewedRunsReportIsRefusedWithItsReason) {
    const test_support::TempDir dir;
    // The text stops right after the quote that opens the value, so the JSON is cut short.
    test_support::write_file(dir / "cut.json", R"({"review_digest": ")");
    test_support::write_file(dir / "plain.json", R"({"action": "apply", "folders": []})");
    test_support::write_file(dir / "bad-digest.json", R"({"review_digest": "sha256:12"})");
    // The sha256: prefix decides the reason: 63 digits or upper-case ones are refused as a digest,
    // not as an unreadable file.
    const struct {
        std::string given;
        std::string error;
    } cases[] = {
        {"sha256:" + std::string(63, 'a'), "is not a digest: sha256: and 64 hex digits"},
        {"sha256:" + std::string(64, 'A'), "is not a digest: sha256: and 64 hex digits"},
        {dir / "missing.json", "is neither a digest (sha256:...) nor a readable JSON report"},
        {dir / "cut.json", "is not valid JSON"},
        {dir / "plain.json", "holds no digest: it is not the report of a reviewed run"},
        {dir / "bad-digest.json", "holds no digest: it is not the report of a reviewed run"},
    };
    for (const auto& c : cases) {
        const auto read = read_approved_review(c.given);
        ASSERT_FALSE(read) << c.given;
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.given << ": " << read.error();
    }
}

}  // namespace
