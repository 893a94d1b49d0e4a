#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a run did, folder by folder: filled by the run flow, shown as the run summary and
// written as the JSON report.

enum class FolderResult { kNotRun, kSucceeded, kFailed, kSkipped, kCancelled };

// Terraform's own counts from its "Plan:" line; all zero for "No changes.".
struct ChangeCounts {
    int add = 0;
    int change = 0;
    int destroy = 0;
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

struct FolderRecord {
    int index = 0;       // into the folder list the flow ran against
    std::string name{};  // empty for an index outside that list
    std::string path{};
    FolderResult result = FolderResult::kNotRun;
    std::optional<std::string> failed_step{};  // version, validate, init, plan, apply, destroy, dns
    double duration_seconds = 0;
    std::optional<ChangeCounts> changes{};  // absent until a plan, apply or destroy showed them
    std::optional<int> dns_exit_status{};   // absent when the DNS tool did not run to its end
    bool reviewed_changes = false;          // a reviewed plan (--confirm) showed changes
};

struct RunReport {
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point ended;
    std::string action = "none";  // apply, destroy, plan_only or none
    std::string result;           // succeeded, failed or cancelled
    std::vector<FolderRecord> folders{};
};

// Whether a folder's end leaves the run successful: succeeded, or skipped by the operator.
inline bool ended_well(FolderResult result) {
    return result == FolderResult::kSucceeded || result == FolderResult::kSkipped;
}

// "succeeded", "failed", "not_run", "skipped", "cancelled": the JSON words.
std::string_view result_word(FolderResult result);

// The summary's words: "failed at plan", "not run", ...
std::string result_text(const FolderRecord& folder);

// The counts of the last "Plan:" or "No changes." line in Terraform's output, colour codes
// stripped; nothing when there is no such line. Fed in pieces of any size, so a large output
// is read through one buffer.
class ChangeCountScanner {
  public:
    void feed(std::string_view piece);
    std::optional<ChangeCounts> counts();  // call once, after the last piece

  private:
    void line(std::string_view text);
    std::string partial_;         // the start of a line that continues in the next piece
    bool skipping_long_ = false;  // inside a line too long to be one of Terraform's counts
    std::optional<ChangeCounts> last_;
};

std::optional<ChangeCounts> parse_change_counts(std::string_view terraform_output);

// "+2 ~1 -0", "no changes", or "-" when no counts are known.
std::string change_counts_text(const std::optional<ChangeCounts>& changes);
