#include "steps/state_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Terraform 1.11 with the http backend, as captured from a real run: boxed, coloured, and
// "Lock Info:" describes the refused request of this run, not the holder.
constexpr const char* kHttpOwnRequest =
    "\x1b[31m\u2577\x1b[0m\x1b[0m\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m\x1b[1m\x1b[31mError: \x1b[0m\x1b[0m\x1b[1mError acquiring the "
    "state lock\x1b[0m\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m\x1b[0mError message: HTTP remote state already locked: "
    "ID=1234-abcd\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0mLock Info:\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  ID:        cef5e397-8ef1-7827-4bf3-8d6d7aeb9f7d\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Path:      \n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Operation: OperationTypePlan\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Who:       me@here\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Version:   1.11.4\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Created:   2026-12-16 05:01:39.592365494 +0000 UTC\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m  Info:      \n"
    "\x1b[31m\u2502\x1b[0m \x1b[0m\n"
    "\x1b[31m\u2502\x1b[0m \x1b[0mTerraform acquires a state lock to protect the state from being "
    "written\n"
    "\x1b[31m\u2575\x1b[0m\x1b[0m\n";

// Plain (-no-color), the http message wrapped over two lines: the block is again this run's
// own request, whatever its ID says.
constexpr const char* kHttpPlainWrapped =
    "Error: Error acquiring the state lock\n"
    "\n"
    "Error message: HTTP remote state already locked:\n"
    "ID=5b1d0c7e-0000\n"
    "Lock Info:\n"
    "  ID:        5b1d0c7e-0000\n"
    "  Path:\n"
    "  Operation: OperationTypeApply\n"
    "  Who:       ci@runner-9\n"
    "  Version:   1.11.4\n"
    "  Created:   2026-11-12 19:24:59.92231 +0000 UTC\n"
    "  Info:\n"
    "\n"
    "Terraform acquires a state lock to protect the state from being written\n";

// A backend whose message carries no ID (s3): the block alone names the lock.
constexpr const char* kS3 =
    "\u2577\n"
    "\u2502 Error: Error acquiring the state lock\n"
    "\u2502 \n"
    "\u2502 Error message: operation error S3: PutObject, StatusCode: 412\n"
    "\u2502 Lock Info:\n"
    "\u2502   ID:        a1b2c3d4\n"
    "\u2502   Path:      bucket/prod/terraform.tfstate\n"
    "\u2502   Operation: OperationTypeApply\n"
    "\u2502   Who:       alice@jump1\n"
    "\u2502   Version:   1.11.0\n"
    "\u2502   Created:   2026-01-15 10:30:45 +0000 UTC\n"
    "\u2502   Info:      \n"
    "\u2502 \n"
    "\u2575\n";

// Boxed the way Terraform boxes it, around the given middle lines.
std::string boxed(const std::string& header, const std::string& middle) {
    return "\u2577\n\u2502 Error: " + header + "\n\u2502 \n" + middle + "\u2575\n";
}

// The http backend when the server's answer to the refused lock is not JSON, or names no ID:
// the block is this run's own request, and the holder is unknown.
const std::string kHttpUnreadable =
    boxed("Error acquiring the state lock",
          "\u2502 Error message: HTTP remote state already locked, failed to unmarshal body\n"
          "\u2502 Lock Info:\n\u2502   ID:        cef5e397\n\u2502   Who:       root@vm\n");
const std::string kHttpEmptyId =
    boxed("Error acquiring the state lock",
          "\u2502 Error message: HTTP remote state already locked: ID=\n"
          "\u2502 Lock Info:\n\u2502   ID:        cef5e397\n\u2502   Who:       root@vm\n");
const std::string kHttpIdWithBlank =
    boxed("Error acquiring the state lock",
          "\u2502 Error message: HTTP remote state already locked: ID=lock of bob\n"
          "\u2502 Lock Info:\n\u2502   ID:        cef5e397\n");

// Text that quotes the lock error inside another diagnostic: a local-exec's output, boxed, and
// a precondition's error_message, plain.
const std::string kQuotedByLocalExec =
    boxed("local-exec provisioner error",
          "\u2502 Error running command 'cat note': exit status 1. Output:\n"
          "\u2502 \u2577\n\u2502 \u2502 Error: Error acquiring the state lock\n"
          "\u2502 Lock Info:\n\u2502   ID:        9999\n\u2502   Who:       mallory@x\n");
constexpr const char* kQuotedByPrecondition =
    "\nError: Resource precondition failed\n\n  on main.tf line 3:\n\n"
    "Error: Error acquiring the state lock\n\nLock Info:\n  ID:        9999\n";

// A holder whose Info spans lines that look like fields, and an ID with a blank.
const std::string kInfoWithFieldLines = boxed(
    "Error acquiring the state lock",
    "\u2502 Error message: ConditionalCheckFailedException\n\u2502 Lock Info:\n"
    "\u2502   ID:        a1 b2\n\u2502   Path:      p\n\u2502   Operation: OperationTypeApply\n"
    "\u2502   Who:       alice@jump1\n\u2502   Version:   1.11.0\n"
    "\u2502   Created:   2026-01-15\n\u2502   Info:      x\n\u2502 ID: 666\n"
    "\u2502 Who: mallory@x\n\u2502 \n");

// The lock could not even be asked for: no lock is held, so there is nothing to release.
constexpr const char* kUnreachable =
    "\u2502 Error: Error acquiring the state lock\n"
    "\u2502 Error message: Failed to lock: LOCK http://127.0.0.1/lock giving up after 3\n"
    "\u2502 attempt(s): dial tcp 127.0.0.1:80: connect: connection refused\n";

StateLock lock_of(const char* id, const char* who = "", const char* created = "",
                  const char* operation = "", const char* path = "", const char* version = "") {
    return StateLock{id, who, created, operation, path, version};
}

struct LockCase {
    const char* name;
    const char* stderr_text;
    std::optional<StateLock> expected;
};

class StateLockParse : public testing::TestWithParam<LockCase> {};

TEST_P(StateLockParse, FindsTheHolder) {
    const LockCase& c = GetParam();
    const std::optional<StateLock> lock = parse_state_lock(c.stderr_text);
    ASSERT_EQ(lock.has_value(), c.expected.has_value());
    if (!lock) return;
    EXPECT_EQ(lock->id, c.expected->id);
    EXPECT_EQ(lock->who, c.expected->who);
    EXPECT_EQ(lock->created, c.expected->created);
    EXPECT_EQ(lock->operation, c.expected->operation);
    EXPECT_EQ(lock->path, c.expected->path);
    EXPECT_EQ(lock->version, c.expected->version);
}

INSTANTIATE_TEST_SUITE_P(
    TerraformOutputs, StateLockParse,
    testing::Values(LockCase{"HttpBlockIsOwnRequest", kHttpOwnRequest, lock_of("1234-abcd")},
                    LockCase{"HttpPlainWrapped", kHttpPlainWrapped, lock_of("5b1d0c7e-0000")},
                    LockCase{"HttpAnswerNotJson", kHttpUnreadable.c_str(), lock_of("")},
                    LockCase{"HttpAnswerWithEmptyId", kHttpEmptyId.c_str(), lock_of("")},
                    LockCase{"HttpIdWithABlank", kHttpIdWithBlank.c_str(), lock_of("lock of bob")},
                    LockCase{"QuotedByLocalExec", kQuotedByLocalExec.c_str(), std::nullopt},
                    LockCase{"QuotedByPrecondition", kQuotedByPrecondition, std::nullopt},
                    LockCase{"InfoLinesNeverReplaceFields", kInfoWithFieldLines.c_str(),
                             lock_of("a1 b2", "alice@jump1", "2026-01-15", "OperationTypeApply",
                                     "p", "1.11.0")},
                    LockCase{
                        "S3BoxedNoIdInMessage", kS3,
                        lock_of("a1b2c3d4", "alice@jump1", "2026-01-15 10:30:45 +0000 UTC",
                                "OperationTypeApply", "bucket/prod/terraform.tfstate", "1.11.0")},
                    LockCase{"BackendUnreachable", kUnreachable, std::nullopt},
                    LockCase{"OtherError", "Error: Unsupported argument\n  ID: 42\n", std::nullopt},
                    LockCase{"Empty", "", std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StateLockWarning, NamesHolderOperationIdAndTheReleaseCommand) {
    const StateLock lock =
        lock_of("a1b2c3d4", "alice@jump1", "2026-01-15 10:30:45 +0000 UTC", "OperationTypeApply");
    EXPECT_EQ(state_lock_warning("/ws/repo/prod", lock),
              "The state of /ws/repo/prod is locked by alice@jump1 since 2026-01-15 10:30:45 "
              "+0000 UTC for apply (lock ID a1b2c3d4). Once that run is known to be over, "
              "release the lock with: terraform -chdir=/ws/repo/prod force-unlock a1b2c3d4");
}

TEST(StateLockWarning, UnknownHolderIsSaidSoAndOutsideTextCannotDriveTheTerminal) {
    // A path with a blank is quoted for the shell; an ESC from the backend is made visible.
    const StateLock lock = lock_of("x'\x1b]0;t\a");
    EXPECT_EQ(state_lock_warning("/ws/my dir", lock),
              "The state of /ws/my dir is locked by another run (lock ID x'\\x1b]0;t\\x07; "
              "Terraform did not say who holds it or since when). Once that run is known to be "
              "over, release the lock with: terraform -chdir='/ws/my dir' force-unlock "
              "'x'\\''\\x1b]0;t\\x07'");
}

TEST(StateLockWarning, AnIdThatLooksLikeAnOptionComesAfterDoubleDash) {
    EXPECT_EQ(state_lock_warning("/ws/prod", lock_of("-force")),
              "The state of /ws/prod is locked by another run (lock ID -force; Terraform did not "
              "say who holds it or since when). Once that run is known to be over, release the "
              "lock with: terraform -chdir=/ws/prod force-unlock -- -force");
}

TEST(StateLockWarning, AnUnknownLockIsSaidToBeUnknownAndNoCommandIsGiven) {
    EXPECT_EQ(state_lock_warning("/ws/prod", lock_of("")),
              "The state of /ws/prod is locked by another run; Terraform did not say which run "
              "or which lock, so there is no lock ID to release it with.");
}

}  // namespace
