#include "report/json_report.hpp"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/files/atomic_file.hpp"
#include "platform/files/file_system.hpp"
#include "report/plan_digest.hpp"

namespace {

// Whole seconds in UTC: to_time_t carries no fraction. gmtime_r fills a local struct instead of a
// shared static one, so calls from several threads do not disturb each other.
std::string utc_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

nlohmann::ordered_json counts_json(const std::optional<ChangeCounts>& counts) {
    if (!counts) return nullptr;
    return {{"add", counts->add}, {"change", counts->change}, {"destroy", counts->destroy}};
}

// A reviewed plan as the report keeps it: counts, fingerprints, what it deletes or replaces
// and why, the outputs it changes. No value of the plan.
nlohmann::ordered_json plan_json(const changes::ChangeSet& plan) {
    const changes::ChangeCounts& c = plan.counts;
    nlohmann::ordered_json removals = nlohmann::ordered_json::array();
    for (const changes::Removal& removal : plan.removals) {
        removals.push_back({{"address", removal.address},
                            {"action", removal.replace ? "replace" : "delete"},
                            {"reason", removal.action_reason},
                            {"reason_text", removal.reason_text()},
                            {"replace_paths", removal.replace_paths},
                            {"deposed", removal.deposed ? nlohmann::ordered_json(*removal.deposed)
                                                        : nlohmann::ordered_json(nullptr)}});
    }
    return {{"counts",
             {{"create", c.create},
              {"update", c.update},
              {"delete", c.delete_},
              {"replace", c.replace},
              {"read", c.read},
              {"move", c.move},
              {"import", c.import},
              {"forget", c.forget},
              {"drift", c.drift},
              {"outputs", c.outputs},
              {"unknown", c.unknown}}},
            {"applyable", plan.applyable},
            {"fingerprint", plan.fingerprint.hex()},
            {"shape", plan.shape.hex()},
            {"removals", removals},
            {"changed_outputs", plan.changed_outputs},
            {"unknown_actions", plan.unknown_actions},
            {"format_version", plan.format_version},
            {"terraform_version", plan.terraform_version}};
}

nlohmann::ordered_json folder_json(const FolderRecord& folder) {
    const nlohmann::ordered_json changes = counts_json(folder.changes);
    nlohmann::ordered_json entry = {
        {"index", folder.index},
        {"name", folder.name},
        {"path", folder.path},
        {"result", result_word(folder.result)},
        {"failed_step", nullptr},
        {"duration_seconds", std::round(folder.duration_seconds * 1000) / 1000},
        {"changes", changes},
        {"applied_changes", counts_json(folder.applied_changes)},
        {"drifted", folder.drifted},
        {"dns_exit_status", nullptr},
        {"after", folder.after},
        {"blocked_by", nullptr},
    };
    if (folder.blocked_by) entry["blocked_by"] = *folder.blocked_by;
    if (folder.blocked_by && folder.blocked_by_step)
        entry["blocked_by_step"] = *folder.blocked_by_step;
    if (folder.failed_step) entry["failed_step"] = *folder.failed_step;
    if (folder.dns_exit_status) entry["dns_exit_status"] = *folder.dns_exit_status;
    if (folder.review) {
        const auto text_or_null = [](const std::optional<std::string>& text) {
            return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
        };
        entry["review"] = {{"state", review_word(*folder.review)},
                           {"waited_for", text_or_null(folder.waited_for)},
                           {"replanned_because", text_or_null(folder.replanned_because)},
                           {"replan_answer", text_or_null(folder.replan_answer)}};
    }
    if (folder.plan) {
        entry["wave"] = folder.wave;
        entry["plan"] = plan_json(*folder.plan);
    }
    entry["error"] = folder.error ? nlohmann::ordered_json(*folder.error) : nullptr;
    entry["started"] = folder.started ? nlohmann::ordered_json(utc_text(*folder.started)) : nullptr;
    entry["ended"] = folder.ended ? nlohmann::ordered_json(utc_text(*folder.ended)) : nullptr;
    entry["environment"] = nullptr;
    if (folder.environment) {
        const auto from = [](const std::string& origin) {
            return origin.empty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(origin);
        };
        entry["environment"] = {
            {"backend_config", folder.environment->backend_config},
            {"backend_config_from", from(folder.environment->backend_config_from)},
            {"vars_files", folder.environment->vars_files},
            {"vars_files_from", from(folder.environment->vars_files_from)},
            {"workspace", folder.environment->workspace},
            {"workspace_from", from(folder.environment->workspace_from)},
        };
    }
    return entry;
}

}  // namespace

std::string report_json(const RunReport& report) {
    nlohmann::ordered_json folders = nlohmann::ordered_json::array();
    for (const FolderRecord& folder : report.folders) folders.push_back(folder_json(folder));
    nlohmann::ordered_json document = {
        {"started", utc_text(report.started)},
        {"ended", utc_text(report.ended)},
        {"action", report.action},
        {"workspace", report.workspace},
        {"result", report.result},
        {"tfrunner_version", report.tfrunner_version},
        {"commit", report.commit ? nlohmann::ordered_json(*report.commit) : nullptr},
        {"workspace", report.workspace},
        {"backend_config", report.backend_config},
        {"vars_files", report.vars_files},
        {"folders", folders},
    };
    if (report.review_digest) document["review_digest"] = *report.review_digest;
    if (report.fingerprint_key) {
        nlohmann::ordered_json groups = nlohmann::ordered_json::array();
        for (const changes::DigestGroup& group : plan_digest(report).groups) {
            groups.push_back({{"kind", group.identical ? "identical" : "same_shape"},
                              {"fingerprint", group.fingerprint},
                              {"folders", group.folders}});
        }
        document["digest"] = {{"fingerprint_key", *report.fingerprint_key}, {"groups", groups}};
    }
    // Only when they happened: reports of ordinary runs keep their shape.
    if (report.cleanup_kept_states)
        document["cleanup_kept_local_state"] = *report.cleanup_kept_states;
    if (report.stdout_lost) document["stdout_lost"] = true;
    // Names from the repository need not be UTF-8: replace what is not, never fail on it.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void write_json_report(const std::string& path, const RunReport& report) {
    // Checked again: the entry may have been replaced during the run.
    platform::check_replaceable_file(path);
    // The text is built in full before the writer is called, so a failure while serialising
    // happens before any writing starts.
    platform::write_file_atomically(path, report_json(report));
}

void check_json_report_path(const std::string& path) {
    platform::check_replaceable_file(path);
    platform::check_writable_directory(platform::directory_of(path));
}
