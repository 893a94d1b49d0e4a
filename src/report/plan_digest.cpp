#include "report/plan_digest.hpp"

#include "platform/files/atomic_file.hpp"
#include "platform/files/file_system.hpp"
#include "report/run_digest.hpp"

changes::Digest plan_digest(const RunReport& report) {
    std::vector<changes::DigestFolder> folders;
    for (const FolderRecord& record : report.folders) {
        changes::DigestFolder folder{.name = record.name.empty()
                                                 ? "(index " + std::to_string(record.index) + ")"
                                                 : record.name,
                                     .wave = record.wave};
        if (record.plan) {
            folder.state = record.plan->applyable ? changes::PlanState::kChanges
                                                  : changes::PlanState::kNoChanges;
            folder.plan = record.plan;
        } else if (record.result == FolderResult::kFailed) {
            folder.state = changes::PlanState::kFailed;
            if (record.error) folder.error = first_error_line(*record.error);
        }
        folders.push_back(std::move(folder));
    }
    return changes::build_digest(std::move(folders));
}

void write_report_file(const std::string& path, const std::string& text) {
    platform::check_replaceable_file(path);
    platform::write_file_atomically(path, text);
}
