/*
 * Feeds made-up Terraform plans to the reader and checks the counts, removals, errors and digests
 * that come back. Tests build a document with resource() and plan(), patch the JSON where a case
 * needs something else, and pass it to read(), which turns it into text and parses that under the
 * shared key. The error test calls the reader directly, since read() reports an error as a test
 * failure. Two tests go through a file descriptor instead, one of them with a file written piece
 * by piece.
 */
#include "changes/plan_json_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using changes::ChangeSet;
using changes::DigestKey;
using changes::ReadErrorKind;
using nlohmann::json;

// Fingerprints and shapes depend on the key, so results can be compared only when they were read
// under the same one.
const DigestKey kKey = DigestKey::from_bytes("a key for tests");

// Builds one entry of resource_changes. The name is what follows the first dot, so
// "terraform_data.a" gives "a" and "data.x.y" gives "x.y". The mode is "managed" whatever the
// address says; a test that needs "data" has to set it, as data_left does.
json resource(const std::string& address, json actions, json before = nullptr,
              json after = nullptr) {
    return {{"address", address},
            {"mode", "managed"},
            {"type", "terraform_data"},
            {"name", address.substr(address.find('.') + 1)},
            {"provider_name", "terraform.io/builtin/terraform"},
            {"change",
             {{"actions", std::move(actions)},
              {"before", std::move(before)},
              {"after", std::move(after)},
              {"after_unknown", json::object()},
              {"before_sensitive", false},
              {"after_sensitive", false}}}};
}

// The document says applyable is true whatever the changes are, so a test of that flag has to
// erase or overwrite it. Called as plan({}), resource_changes is JSON null, not an empty array,
// and the reader has to take that as no changes.
json plan(json resource_changes, json output_changes = json::object()) {
    return {{"format_version", "1.2"},
            {"terraform_version", "1.11.4"},
            {"variables", {{"secret", {{"value", "hunter2"}}}}},
            {"planned_values", {{"root_module", json::object()}}},
            {"resource_changes", std::move(resource_changes)},
            {"output_changes", std::move(output_changes)},
            {"prior_state", {{"values", {{"root_module", json::object()}}}}},
            {"applyable", true},
            {"complete", true},
            {"errored", false}};
}

// A failed read is reported and yields an empty ChangeSet, so the calling test goes on and
// compares against defaults. ASSERT_TRUE cannot be used here, because it returns without a value.
ChangeSet read(const json& document) {
    auto result = changes::read_change_set(document.dump(), kKey);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return result ? *result : ChangeSet{};
}

TEST(PlanJsonReader, CountsEachResourceChangeOnceAsTerraformDoes) {
    json replaced_first =
        resource("terraform_data.a", {"delete", "create"}, {{"x", 1}}, {{"x", 2}});
    replaced_first["action_reason"] = "replace_because_cannot_update";
    // A path mixes attribute names and list indexes: "rule", 0, "port" has to come out as
    // `rule[0].port` in the reason text.
    replaced_first["change"]["replace_paths"] = {
        {"triggers_replace"}, {"tags", "Name"}, {"rule", 0, "port"}};
    json replaced_after = resource("terraform_data.b", {"create", "delete"});
    replaced_after["action_reason"] = "replace_because_tainted";
    json removed = resource("terraform_data.c", {"delete"});
    removed["action_reason"] = "delete_because_no_resource_config";
    // A no-op with a previous address counts as a move alone; the renamed entry below also has an
    // update and counts under both.
    json moved = resource("terraform_data.new", {"no-op"});
    moved["previous_address"] = "terraform_data.old";
    json moved_and_updated = resource("terraform_data.renamed", {"update"});
    moved_and_updated["previous_address"] = "terraform_data.was";
    json imported = resource("terraform_data.i", {"no-op"});
    imported["change"]["importing"] = {{"id", "abc"}};
    // Deleting an entry whose mode is "data" adds to no count and is no removal: delete_ stays at
    // 2 and removals at 4.
    json data_left = resource("data.terraform_remote_state.n", {"delete"});
    data_left["mode"] = "data";
    json odd = resource("terraform_data.odd", {"teleport"});
    json odd_reason = resource("terraform_data.d", {"delete"});
    odd_reason["action_reason"] = "delete_because_sunspots";

    const ChangeSet set = read(
        plan({resource("terraform_data.n", {"create"}), resource("terraform_data.u", {"update"}),
              replaced_first, replaced_after, removed, resource("terraform_data.same", {"no-op"}),
              moved, moved_and_updated, imported, resource("data.x.y", {"read"}),
              resource("terraform_data.f", {"forget"}), data_left, odd, odd_reason},
             {{"id", {{"actions", {"create"}}, {"after", "v"}}},
              {"same", {{"actions", {"no-op"}}, {"before", "v"}, {"after", "v"}}}}));

    // By address: create is n; update is u and renamed; replace is a and b; delete_ is c and d;
    // move is new and renamed; import is i. The no-op entry "same" appears nowhere, and of the two
    // outputs only "id" counts.
    changes::ChangeCounts expected;
    expected.create = 1;
    expected.update = 2;
    expected.replace = 2;
    expected.delete_ = 2;
    expected.read = 1;
    expected.move = 2;
    expected.import = 1;
    expected.forget = 1;
    expected.outputs = 1;
    expected.unknown = 1;
    EXPECT_EQ(set.counts, expected);
    EXPECT_EQ(set.changed_outputs, std::vector<std::string>{"id"});
    EXPECT_EQ(set.unknown_actions, std::vector<std::string>{"terraform_data.odd: teleport"});
    // Removals hold replacements as well as deletions, in document order: a, b, c, d.
    ASSERT_EQ(set.removals.size(), 4U);
    EXPECT_EQ(set.removals[0].address, "terraform_data.a");
    EXPECT_TRUE(set.removals[0].replace);
    EXPECT_EQ(set.removals[0].reason_text(),
              "cannot be updated in place: `triggers_replace`, `tags.Name`, `rule[0].port`");
    EXPECT_EQ(set.removals[1].reason_text(), "tainted");
    EXPECT_FALSE(set.removals[2].replace);
    EXPECT_EQ(set.removals[2].reason_text(), "no longer in the configuration");
    EXPECT_EQ(set.removals[3].reason_text(), "delete_because_sunspots");  // as given
    EXPECT_EQ(set.format_version, "1.2");
    EXPECT_EQ(set.terraform_version, "1.11.4");
    EXPECT_TRUE(set.applyable);
    EXPECT_EQ(set.prior_resources, 0);
}

TEST(PlanJsonReader, CountsThePriorStatesResourcesInEveryModule) {
    json document = plan({});
    // The values contain a list that is itself called "resources". Counting it would add 2 for
    // each of the 4 instances and give 12, so only lists that belong to a module may count.
    json instance = {{"address", "terraform_data.a"}, {"values", {{"resources", {1, 2}}}}};
    document["prior_state"] = {
        {"values",
         {{"root_module",
           {{"resources", {instance, instance}},
            {"child_modules",
             {{{"resources", {instance}}, {"child_modules", {{{"resources", {instance}}}}}}}}}}}}};
    EXPECT_EQ(read(document).prior_resources, 4);
}

TEST(PlanJsonReader, ApplyableIsThePlansOwnWordOrElseWhetherAnythingChanges) {
    json moves_only = plan({});
    // With the field gone the reader has to decide from the changes, and here there are none yet.
    moves_only.erase("applyable");
    EXPECT_FALSE(read(moves_only).applyable);
    json moved = resource("terraform_data.new", {"no-op"});
    moved["previous_address"] = "terraform_data.old";
    // A move alone makes the plan applyable, though its action is no-op.
    moves_only["resource_changes"] = {moved};
    EXPECT_TRUE(read(moves_only).applyable);

    json said = plan({resource("terraform_data.a", {"create"})});
    said["applyable"] = false;
    EXPECT_FALSE(read(said).applyable);
}

TEST(PlanJsonReader, DriftCountsWhereRelevantAttributesNameTheResourceInAPlanThatChanges) {
    json document = plan({resource("terraform_data.a", {"update"})});
    // Seen and gone count, which makes 2. Unused has a real action but no relevant attribute, and
    // same is named but is a no-op; either one counted would give 3.
    document["resource_drift"] = {
        resource("terraform_data.seen", {"update"}), resource("terraform_data.unused", {"update"}),
        resource("terraform_data.gone", {"delete"}), resource("terraform_data.same", {"no-op"})};
    document["relevant_attributes"] = {
        {{"resource", "terraform_data.seen"}, {"attribute", {"output"}}},
        {{"resource", "terraform_data.gone"}, {"attribute", {"id"}}},
        {{"resource", "terraform_data.same"}, {"attribute", {"id"}}}};
    EXPECT_EQ(read(document).counts.drift, 2);
    EXPECT_EQ(read(document).counts.update, 1);  // drift is not a change of its own

    document["resource_changes"] = {resource("terraform_data.a", {"no-op"})};
    EXPECT_EQ(read(document).counts.drift, 0);  // Terraform shows none in an empty plan
}

TEST(PlanJsonReader, ErrorsSayWhatIsWrong) {
    // Half of a valid plan is valid up to where it ends, which is what tells kCutShort from
    // kNotJson: there a byte is wrong, not absent.
    const std::string whole = plan({resource("terraform_data.a", {"create"})}).dump();
    json future = plan({});
    future["format_version"] = "2.0";
    json no_format = plan({});
    no_format.erase("format_version");
    struct Case {
        std::string name;
        std::string text;
        ReadErrorKind kind;
        std::string message_part;
    };
    const Case cases[] = {
        {"newer major", future.dump(), ReadErrorKind::kUnsupportedFormat, "format_version 2.0"},
        {"cut short", whole.substr(0, whole.size() / 2), ReadErrorKind::kCutShort, "cut short"},
        {"empty", "", ReadErrorKind::kCutShort, "cut short"},
        {"garbage", "Error: no plan here\n", ReadErrorKind::kNotJson, "not valid JSON"},
        {"trailing text", whole + " }", ReadErrorKind::kNotJson, "not valid JSON"},
        {"an array", "[1, 2]", ReadErrorKind::kNotAPlan, "not an object"},
        // Nesting as deep as memory allows exhausts no stack.
        {"deep nesting",
         "{\"format_version\":\"1.2\",\"planned_values\":" + std::string(1000000, '['),
         ReadErrorKind::kCutShort, "cut short"},
        {"no format", no_format.dump(), ReadErrorKind::kNotAPlan, "format_version"},
    };
    for (const Case& c : cases) {
        const auto result = changes::read_change_set(c.text, kKey);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().message;
        EXPECT_NE(result.error().message.find(c.message_part), std::string::npos)
            << c.name << ": " << result.error().message;
    }
}

// Both digests come from one read. The fingerprint moves with a changed value, while the shape
// stays put until an action or the key changes.
TEST(Fingerprint, EqualExactlyForIdenticalChangeSetsAndShapeIgnoresValues) {
    const json base = plan({resource("terraform_data.a", {"update"}, {{"v", "1"}}, {{"v", "2"}}),
                            resource("terraform_data.keep", {"no-op"}, {{"v", "x"}}, {{"v", "x"}})},
                           {{"o", {{"actions", {"update"}}, {"before", "s1"}, {"after", "s2"}}}});
    const ChangeSet reference = read(base);

    json unchanged_elsewhere = base;  // what is not a change: no-op entries, state, variables
    unchanged_elsewhere["resource_changes"][1]["change"]["before"]["v"] = "y";
    unchanged_elsewhere["resource_changes"][1]["change"]["after"]["v"] = "y";
    unchanged_elsewhere["variables"]["secret"]["value"] = "other";
    unchanged_elsewhere["prior_state"]["values"]["serial"] = 7;
    EXPECT_EQ(read(unchanged_elsewhere).fingerprint, reference.fingerprint);

    json other_value = base;
    other_value["resource_changes"][0]["change"]["after"]["v"] = "3";
    json other_secret = base;  // a sensitive output's value, compared only through the hash
    other_secret["output_changes"]["o"]["after"] = "s3";
    other_secret["output_changes"]["o"]["after_sensitive"] = true;
    for (const json& changed : {other_value, other_secret}) {
        const ChangeSet set = read(changed);
        EXPECT_NE(set.fingerprint, reference.fingerprint);
        EXPECT_EQ(set.shape, reference.shape);
    }

    json other_action = base;
    other_action["resource_changes"][0]["change"]["actions"] = {"delete", "create"};
    EXPECT_NE(read(other_action).shape, reference.shape);

    // Same text, different key: digests that stayed equal would not depend on the key at all.
    const auto other_key =
        changes::read_change_set(base.dump(), DigestKey::from_bytes("another key"));
    ASSERT_TRUE(other_key.has_value());
    EXPECT_NE(other_key->fingerprint, reference.fingerprint);
    EXPECT_NE(other_key->shape, reference.shape);
}

TEST(PlanJsonReader, ReadsADescriptorInPiecesAsItReadsText) {
    test_support::TempDir dir;
    const json document = plan({resource("terraform_data.a", {"create"}, nullptr, {{"v", "1"}})});
    const std::string path = dir / "plan.json";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        const std::string text = document.dump();
        std::fwrite(text.data(), 1, text.size(), file);
        // Closing flushes the buffered text; without it the read below could find a short file.
        std::fclose(file);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto from_fd = changes::read_change_set_from_fd(fd, kKey);
    ::close(fd);
    ASSERT_TRUE(from_fd.has_value());
    EXPECT_EQ(from_fd->fingerprint, read(document).fingerprint);
    EXPECT_EQ(from_fd->counts.create, 1);

    // A directory opens for reading, but the read system call on it fails with EISDIR on Linux,
    // which gives a real I/O error without a mock.
    const int directory_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto unreadable = changes::read_change_set_from_fd(directory_fd, kKey);
    ::close(directory_fd);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind, ReadErrorKind::kIo);
}

// A plan of 200 MiB (100,000 resource changes with large values): read through, every
// change counted, the values hashed.
TEST(PlanJsonReader, ReadsAPlanOfTwoHundredMebibytes) {
    test_support::TempDir dir;
    const std::string path = dir / "big.json";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Updates carry 2000 + 2001 bytes of values and deletions 2000, so the file holds at least
    // 75,000 × 4001 + 25,000 × 2000 = 350,075,000 bytes, above the 209,715,200 asserted below.
    const std::string value(2000, 'v');
    std::fputs(R"({"format_version":"1.2","resource_changes":[)", file);
    constexpr int kChanges = 100000;
    for (int i = 0; i < kChanges; ++i) {
        json entry = resource("terraform_data.r" + std::to_string(i),
                              i % 4 == 0 ? json{"delete"} : json{"update"}, {{"v", value}},
                              i % 4 == 0 ? json(nullptr) : json{{"v", value + "2"}});
        // Entries go to the file one at a time with the comma in front, so the JSON ends without a
        // stray one and the test never holds the whole document.
        const std::string text = (i > 0 ? "," : "") + entry.dump();
        std::fwrite(text.data(), 1, text.size(), file);
    }
    std::fputs(R"(],"applyable":true})", file);
    const long size = std::ftell(file);
    std::fclose(file);
    ASSERT_GT(size, 200L * 1024 * 1024);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto set = changes::read_change_set_from_fd(fd, kKey);
    ::close(fd);
    ASSERT_TRUE(set.has_value()) << set.error().message;
    // Indexes divisible by 4 delete, which makes 25,000 deletions and 75,000 updates.
    EXPECT_EQ(set->counts.delete_, kChanges / 4);
    EXPECT_EQ(set->counts.update, kChanges - kChanges / 4);
    EXPECT_EQ(set->removals.size(), static_cast<std::size_t>(kChanges / 4));
}

}  // namespace
