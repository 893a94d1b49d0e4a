#include "changes/change_digest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "changes/digest_reports.hpp"
#include "changes/digest_text.hpp"
#include "changes/plan_json_reader.hpp"
#include "text/display_columns.hpp"

namespace {

using changes::DigestFolder;
using changes::PlanState;
using nlohmann::json;

const changes::DigestKey kKey = changes::DigestKey::from_bytes("k");

// A folder whose plan changes `address` by `actions` to `value`.
DigestFolder planned(const std::string& name, int wave, json resources) {
    json document = {{"format_version", "1.2"}, {"resource_changes", json::array()}};
    for (auto& [address, actions, value] :
         resources.get<std::vector<std::tuple<std::string, json, std::string>>>()) {
        json entry = {{"address", address},
                      {"mode", "managed"},
                      {"change", {{"actions", actions}, {"before", nullptr}, {"after", value}}}};
        if (actions == json{"delete"}) entry["action_reason"] = "delete_because_no_resource_config";
        document["resource_changes"].push_back(entry);
    }
    auto set = changes::read_change_set(document.dump(), kKey);
    EXPECT_TRUE(set.has_value());
    return {name, wave, set->applyable ? PlanState::kChanges : PlanState::kNoChanges, *set, {}};
}

changes::Digest sample() {
    const json same = json::array({json::array({"terraform_data.a", {"create"}, "1"})});
    return changes::build_digest({
        planned("apps/web", 2, same),
        planned("apps/api", 2, same),
        planned("apps/\xe5\xb7\xa5\xe5\x85\xb7", 2, same),  // 工具: two columns a character
        planned("apps/other", 2, json::array({json::array({"terraform_data.a", {"create"}, "2"})})),
        planned("network", 1,
                json::array({json::array({"terraform_data.old", {"delete"}, ""}),
                             json::array({"terraform_data.r", {"delete", "create"}, "x"})})),
        planned("quiet", 1, json::array()),
        {"broken", 1, PlanState::kFailed, std::nullopt, "Error: Unsupported argument"},
        {"late", 3, PlanState::kNotPlanned, std::nullopt, {}},
    });
}

TEST(ChangeDigest, GroupsIdenticalChangeSetsMarksSameShapesAndOrdersByWave) {
    const changes::Digest digest = sample();
    EXPECT_EQ(digest.with_changes, 5);
    EXPECT_EQ(digest.without_changes, 1);
    EXPECT_EQ(digest.failed, 1);
    EXPECT_EQ(digest.not_planned, 1);
    EXPECT_EQ(digest.totals.create, 4);
    EXPECT_EQ(digest.totals.delete_, 1);
    EXPECT_EQ(digest.totals.replace, 1);
    ASSERT_EQ(digest.rows.size(), 3U);
    EXPECT_EQ(digest.folders[digest.rows[0].members[0]].name, "network");  // wave 1 first
    EXPECT_EQ(digest.rows[1].members.size(), 3U);                          // identical
    EXPECT_EQ(digest.rows[1].shape_mark, digest.rows[2].shape_mark);       // other value
    EXPECT_GT(digest.rows[1].shape_mark, 0);
    EXPECT_EQ(digest.rows[0].shape_mark, 0);
    ASSERT_EQ(digest.groups.size(), 2U);
    EXPECT_TRUE(digest.groups[0].identical);
    EXPECT_FALSE(digest.groups[1].identical);
    EXPECT_EQ(digest.groups[1].folders.size(), 4U);
    EXPECT_EQ(changes::group_name({"apps/web", "apps/api"}, 80), "apps/{web,api}");
    EXPECT_EQ(changes::group_name({"apps/web", "apps/api", "apps/db"}, 16), "apps/{web,...}");
}

// A group never hides a member that deletes: every delete is listed by its own folder.
TEST(ChangeDigest, EveryDeleteOfAGroupIsListedByItsFolder) {
    const json gone = json::array({json::array({"terraform_data.old", {"delete"}, ""})});
    const changes::Digest digest =
        changes::build_digest({planned("eu", 1, gone), planned("us", 1, gone)});
    ASSERT_EQ(digest.rows.size(), 1U);
    ASSERT_EQ(digest.removals.size(), 2U);
    const std::string text = changes::digest_text(digest, 80, false);
    EXPECT_NE(text.find("eu  terraform_data.old: no longer in the configuration"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("us  terraform_data.old: no longer in the configuration"),
              std::string::npos)
        << text;
}

TEST(ChangeDigest, TheScreenFitsItsWidthWideCharactersIncluded) {
    const changes::Digest digest = sample();
    for (const std::size_t width : {std::size_t{80}, std::size_t{200}, std::size_t{40}}) {
        const std::string text = changes::digest_text(digest, width, false);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            EXPECT_LE(columns(text.substr(start, end - start)), width)
                << text.substr(start, end - start);
            start = end + 1;
        }
    }
    const std::string text = changes::digest_text(digest, 80, false);
    EXPECT_EQ(text.rfind(
                  "Change digest: 5 folders with changes, 1 without, 1 failed, 1 not planned\n", 0),
              0U)
        << text;
    EXPECT_NE(text.find("x3 identical"), std::string::npos) << text;
    EXPECT_NE(text.find("Without changes (1): quiet"), std::string::npos) << text;
    EXPECT_NE(text.find("broken: Error: Unsupported argument"), std::string::npos) << text;
    EXPECT_NE(text.find("Not planned (1): late"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b["), std::string::npos);
    EXPECT_NE(changes::digest_text(digest, 80, true).find("\x1b["), std::string::npos);
}

TEST(ChangeDigest, GitLabCountsAReplaceAsACreateAndADelete) {
    EXPECT_EQ(changes::gitlab_report(sample()), "{\"create\":5,\"update\":0,\"delete\":2}\n");
}

TEST(ChangeDigest, MarkdownStaysWithinTheLimitAndSaysWhatItLeftOut) {
    std::vector<DigestFolder> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(planned(
            "stacks/folder-" + std::to_string(i), 1,
            json::array({json::array({"terraform_data.gone", {"delete"}, ""}),
                         json::array({"terraform_data.n", {"create"}, std::to_string(i)})})));
    }
    const std::string small = changes::markdown_digest(sample());
    EXPECT_NE(small.find("<details><summary>apps/{web,api,"), std::string::npos) << small;
    EXPECT_NE(small.find("| network | terraform\\_data.old | delete |"), std::string::npos)
        << small;
    const std::string text = changes::markdown_digest(changes::build_digest(std::move(many)));
    EXPECT_LT(text.size(), changes::kMarkdownLimit);
    EXPECT_NE(text.find("| 3000 | 0 | 0 | 0 |"), std::string::npos);  // the totals stay whole
    EXPECT_NE(text.find("more deletes and replaces left out"), std::string::npos);
    EXPECT_NE(text.find("more folders with changes left out"), std::string::npos);
}

}  // namespace
