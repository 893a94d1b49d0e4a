/*
 * Pairs each folder's name with its plan's fingerprint, in report order, and hands the list to
 * run_digest_id.
 */
#include "report/review_digest.hpp"

#include <optional>
#include <vector>

#include "changes/digest_id.hpp"

std::string review_digest_of(const RunReport& report) {
    std::vector<changes::DigestEntry> folders;
    folders.reserve(report.folders.size());
    for (const FolderRecord& record : report.folders) {
        std::optional<changes::Fingerprint> fingerprint;
        if (record.plan) fingerprint = record.plan->fingerprint;
        // A folder without a plan stays in the list with an empty fingerprint.
        folders.push_back({record.name, fingerprint});
    }
    return changes::run_digest_id(report.action == "destroy" ? "destroy" : "apply",
                                  report.workspace, std::move(folders));
}
