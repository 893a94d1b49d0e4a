#pragma once

#include <optional>
#include <string>
#include <string_view>

// Terraform's own counts, read from the summary line it prints after a plan, an apply or a
// destroy.

// Terraform's own counts from its "Plan:" line; all zero for "No changes.".
struct ChangeCounts {
    int add = 0;
    int change = 0;
    int destroy = 0;
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

// Which of Terraform's own summary lines carry the counts: a plan's "Plan: ..." or "No
// changes.", or apply's and destroy's "Apply complete! Resources: ..." and "Destroy complete!
// Resources: ...".
enum class CountsFrom { kPlan, kCompletion };

// The counts of Terraform's own summary line: the first such line that starts at column 0
// (colour codes aside), and for a plan only before its "Changes to Outputs:" section. Values
// the configuration prints are indented in a plan and come after the summary line in apply's
// "Outputs:", so they never count. Fed in pieces of any size, so a large output is read
// through one buffer.
class ChangeCountScanner {
  public:
    explicit ChangeCountScanner(CountsFrom source = CountsFrom::kPlan) : source_(source) {}
    void feed(std::string_view piece);
    std::optional<ChangeCounts> counts();  // call once, after the last piece
    // Whether Terraform summed up a plan that has changes: its "Plan:" line, or the "Changes
    // to Outputs:" heading of a plan that changes outputs only. A plan that crashed part way
    // shows neither.
    bool plan_summary_seen() const { return summary_seen_; }

  private:
    void line(std::string_view raw);
    CountsFrom source_;
    std::string partial_;         // the start of a line that continues in the next piece
    bool skipping_long_ = false;  // inside a line too long to be one of Terraform's counts
    bool done_ = false;           // the summary line, or the end of where it may be, was seen
    bool summary_seen_ = false;
    std::optional<ChangeCounts> counts_;
};

std::optional<ChangeCounts> parse_change_counts(std::string_view terraform_output,
                                                CountsFrom source = CountsFrom::kPlan);
