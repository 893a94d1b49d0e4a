// Terraform's counts read from its output, also a spooled one.

#include "model/change_counts.hpp"

#include <gtest/gtest.h>

#include "platform/process/output_spool.hpp"
#include "platform/process/process.hpp"
#include "steps/terraform_command.hpp"

namespace {

// One output text and the counts that must be read from it. No value in `expected` means no count
// line was recognised, which differs from ChangeCounts{}, the zeros that a "No changes." line
// gives. The apply and destroy rows must name their source, since a row that leaves it out is read
// as a plan.
struct CountsCase {
    std::string name;
    std::string output;
    std::optional<ChangeCounts> expected;
    CountsFrom source = CountsFrom::kPlan;
};

class ChangeCountsFromOutput : public testing::TestWithParam<CountsCase> {};

TEST_P(ChangeCountsFromOutput, ReadsTerraformsOwnLines) {
    EXPECT_EQ(parse_change_counts(GetParam().output, GetParam().source), GetParam().expected);
}

// Terraform's plan shows an output value indented under "Changes to Outputs:"; apply shows
// it at column 0 under "Outputs:", after its own summary line.
constexpr const char* kFakeCounts =
    "Plan: 9 to add, 9 to change, 9 to destroy.\nNo changes.\n"
    "Apply complete! Resources: 9 added, 9 changed, 9 destroyed.\n";

// The planted 9s make a misread visible: a scan that runs on into output values gives 9, 9, 9
// instead of the row's own numbers. In a plan the first matching line wins, so "No changes."
// followed by 4 to destroy gives zeros. With kCompletion a Plan line is passed over: 2 to add,
// then 1 added, gives 1. A kind the line doesn't mention counts as 0, as in the destroy row.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ChangeCountsFromOutput,
    testing::Values(
        CountsCase{"plain", "  + resource\n\nPlan: 2 to add, 1 to change, 0 to destroy.\n",
                   ChangeCounts{2, 1, 0}},
        CountsCase{"coloured", "\x1b[0m\x1b[1mPlan:\x1b[0m 1 to add, 0 to change, 3 to destroy.\n",
                   ChangeCounts{1, 0, 3}},
        CountsCase{"indented is a value, not Terraform's line",
                   " \x1b[1m\t\x1b Plan: 0 to add, 5 to change, 0 to destroy.\n", std::nullopt},
        CountsCase{"with imports", "Plan: 1 to import, 0 to add, 2 to change, 0 to destroy.",
                   ChangeCounts{0, 2, 0}},
        CountsCase{"no changes coloured",
                   "\x1b[0m\x1b[1m\x1b[32mNo changes.\x1b[0m\x1b[1m Your infrastructure "
                   "matches the configuration.\x1b[0m\n",
                   ChangeCounts{}},
        CountsCase{"the first line is Terraform's",
                   "No changes.\nPlan: 0 to add, 0 to change, 4 to destroy.", ChangeCounts{}},
        CountsCase{"a plan's output values never count",
                   std::string("Plan: 1 to add, 0 to change, 0 to destroy.\n\x1b[0m\n"
                               "\x1b[0mChanges to Outputs:\n  + fake = <<-EOT\n") +
                       kFakeCounts + "EOT\n" + kFakeCounts,
                   ChangeCounts{1, 0, 0}},
        CountsCase{"a plan that changes outputs only has no counts",
                   std::string("Changes to Outputs:\n  + fake = \"x\"\n") + kFakeCounts,
                   std::nullopt},
        CountsCase{"quoted in a resource, not at a line start",
                   "  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n", std::nullopt},
        CountsCase{"nothing", "Apply complete!\n", std::nullopt},
        CountsCase{"a number too large", "Plan: 99999999999 to add, 0 to change, 0 to destroy.",
                   std::nullopt},
        CountsCase{"apply: the result line, not the plan's",
                   "Plan: 2 to add, 0 to change, 0 to destroy.\n\x1b[0m\x1b[1m\x1b[32m\nApply "
                   "complete! Resources: 1 added, 0 changed, 0 destroyed.\n",
                   ChangeCounts{1, 0, 0}, CountsFrom::kCompletion},
        CountsCase{"apply: output values after it never count",
                   std::string("Apply complete! Resources: 1 added, 2 changed, 3 destroyed.\n\n"
                               "Outputs:\n\nfake = <<EOT\n") +
                       kFakeCounts + "EOT\n",
                   ChangeCounts{1, 2, 3}, CountsFrom::kCompletion},
        CountsCase{"destroy", "\x1b[0m\x1b[1m\x1b[32m\nDestroy complete! Resources: 2 destroyed.\n",
                   ChangeCounts{0, 0, 2}, CountsFrom::kCompletion},
        CountsCase{"apply of a saved destroy plan",
                   "Apply complete! Resources: 0 added, 0 changed, 1 destroyed.\n",
                   ChangeCounts{0, 0, 1}, CountsFrom::kCompletion},
        CountsCase{"apply without its result line", "Plan: 2 to add, 0 to change, 0 to destroy.\n",
                   std::nullopt, CountsFrom::kCompletion}),
    [](const auto& param_info) {
        // GoogleTest takes only letters, digits and underscores in these names and needs them
        // unique, so two rows must not differ in punctuation alone: "apply: a" and "apply, a"
        // would both become "apply__a".
        std::string name = param_info.param.name;
        // isalnum is undefined for a negative char, hence the cast.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ChangeCountScanner, APlanSummedUpIsOneThatShowedItsPlanLineOrItsOutputChanges) {
    // The flag is read after counts() has been asked for; the counts themselves are dropped,
    // because the flag doesn't follow from them. "No changes." has counts but leaves it false,
    // while a plan that changes outputs only has none and sets it.
    const auto seen = [](std::string_view output) {
        ChangeCountScanner scanner;
        scanner.feed(output);
        scanner.counts();
        return scanner.plan_summary_seen();
    };
    EXPECT_TRUE(seen("\x1b[1mPlan:\x1b[0m 1 to add, 0 to change, 0 to destroy.\n"));
    EXPECT_TRUE(seen("\x1b[0mChanges to Outputs:\n  + o = 1\n"));
    EXPECT_FALSE(seen("No changes. Your infrastructure matches the configuration.\n"));
    // This text also ends in the middle of a line, without a newline.
    EXPECT_FALSE(seen("terraform_data.x: Refreshing state...\n  # terraform_data.x will be"));
    EXPECT_FALSE(seen("  Plan: 1 to add, 0 to change, 0 to destroy.\n"));
}

// A spooled output of several mebibytes with Terraform's count line placed at `at` (bytes of
// filler before it) and `after` bytes of output values behind it: the counts noted for the
// folder must be those of Terraform's line wherever it falls, the pieces the spool is read in
// cutting it or not.
std::optional<ChangeCounts> noted_counts(std::size_t at, std::size_t after) {
    // Two spaces, 77 tildes and a newline make 80 bytes, and the indent keeps filler from starting
    // at column 0.
    const std::string filler_line(79, '~');
    const auto filler = [&](std::size_t bytes) {
        std::string text;
        while (text.size() + 80 <= bytes) text += "  " + filler_line.substr(2) + "\n";
        // Newlines make up the exact size, which the offsets in the test below rely on: 300 bytes
        // are three lines and 60 newlines. They also leave the next append at the start of a line.
        return text + std::string(bytes - text.size(), '\n');
    };
    auto spool = std::make_shared<platform::OutputSpool>();
    spool->append("  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n");
    spool->append(filler(at));
    spool->append("Plan: 1 to add, 2 to change, 3 to destroy.\n");
    spool->append("Changes to Outputs:\n");
    spool->append(filler(after));
    spool->append("Plan: 9 to add, 9 to change, 9 to destroy.\n");  // inside the outputs: loses
    platform::CommandResult result;
    result.stdout_spool = spool;
    return terraform_change_counts(result, CountsFrom::kPlan);
}

TEST(ChangeCountsFromSpool, TerraformsLineWhereverItFalls) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const ChangeCounts expected{1, 2, 3};
    // The length of the note line that noted_counts() puts first, 56 bytes; the two strings must
    // stay the same.
    const std::size_t first =
        std::string("  + note = \"Plan: 9 to add, 9 to change, 9 to destroy.\"\n").size();
    EXPECT_EQ(noted_counts(3 * kMiB, 300), expected) << "near the end";
    // Here the last mebibyte holds the losing 9s but not Terraform's line, so reading the tail
    // alone would fail.
    EXPECT_EQ(noted_counts(3 * kMiB, 2 * kMiB), expected) << "followed by more than a mebibyte";
    // Less those 56 bytes, Terraform's line starts exactly on the boundary, then 5 bytes before
    // it, which cuts between "Plan:" and its numbers, then 5 bytes after it, which leaves the cut
    // in the filler's newlines.
    for (const std::size_t cut : {kMiB - first, kMiB - first - 5, kMiB - first + 5})
        EXPECT_EQ(noted_counts(cut, kMiB), expected) << "around a mebibyte boundary: " << cut;
}

}  // namespace
