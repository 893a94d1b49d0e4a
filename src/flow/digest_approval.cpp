/*
 * Turns one argument into an approved review, taking it either as a bare digest or as the path of
 * a JSON report. The digest form is tried first, and text that has the prefix but not the full
 * form is refused without opening a file. From a report the digest is required, while the action,
 * workspace and folder fingerprints are taken as far as they are there.
 */
#include "flow/digest_approval.hpp"

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "platform/files/capped_file.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr std::string_view kPrefix = "sha256:";
constexpr std::size_t kHexDigits = 64;
// 64 shifted left by 20 is 67,108,864 bytes, the 64 MiB that the error text in
// read_approved_review spells out; change both together.
constexpr std::size_t kMaxReportBytes = std::size_t{64} << 20;

bool is_digest(std::string_view text) {
    // substr clamps to the text's length, so short input simply compares unequal. The whole must
    // be 7 + 64 = 71 characters, and uppercase hex digits are refused.
    if (text.substr(0, kPrefix.size()) != kPrefix || text.size() != kPrefix.size() + kHexDigits)
        return false;
    for (const char c : text.substr(kPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> text_at(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

tl::expected<ApprovedReview, std::string> read_approved_review(const std::string& given) {
    if (is_digest(given)) return ApprovedReview{.digest = given};
    const std::string shown = "'" + visible_text(given) + "'";
    if (given.substr(0, kPrefix.size()) == kPrefix)
        return tl::make_unexpected(shown + " is not a digest: sha256: and 64 hex digits");
    const auto text = platform::read_capped_file_at(AT_FDCWD, given, kMaxReportBytes);
    if (!text && text.error().kind == platform::CappedReadError::Kind::kTooLarge)
        return tl::make_unexpected("the report " + shown + " is larger than 64 MiB");
    if (!text) {
        return tl::make_unexpected(shown +
                                   " is neither a digest (sha256:...) nor a readable JSON report");
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check catches.
    const nlohmann::json report = nlohmann::json::parse(*text, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return tl::make_unexpected("the report " + shown + " is not valid JSON");
    ApprovedReview approved;
    const std::optional<std::string> digest = text_at(report, "review_digest");
    if (!digest || !is_digest(*digest)) {
        return tl::make_unexpected("the report " + shown +
                                   " holds no digest: it is not the report of a reviewed run");
    }
    approved.digest = *digest;
    approved.action = text_at(report, "action");
    approved.workspace = text_at(report, "workspace");
    // Set before the folders are looked for, so a report without any gives an empty map, while a
    // bare digest leaves the field unset.
    auto& fingerprints = approved.fingerprints.emplace();
    if (const auto folders = report.find("folders");
        folders != report.end() && folders->is_array()) {
        for (const nlohmann::json& folder : *folders) {
            if (!folder.is_object()) continue;
            const std::optional<std::string> name = text_at(folder, "name");
            if (!name) continue;
            std::optional<std::string> fingerprint;
            if (const auto plan = folder.find("plan"); plan != folder.end() && plan->is_object())
                fingerprint = text_at(*plan, "fingerprint");
            // A folder without a plan fingerprint still gets an entry, holding nothing; if a name
            // comes twice, the later entry wins.
            fingerprints[*name] = fingerprint;
        }
    }
    return approved;
}
