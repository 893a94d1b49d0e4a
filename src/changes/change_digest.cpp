/*
 * Turns the planned folders into one digest, and shortens a list of folder names to fit a column
 * limit. build_digest sorts the folders by wave, then tallies states, counts and removals while
 * gathering folders with equal fingerprints into rows. A second pass over the rows finds those
 * that share a shape. Rows and removals refer to folders by position in digest.folders, so that
 * order must not change once they are built.
 */
#include "changes/change_digest.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "text/display_columns.hpp"
#include "text/visible_text.hpp"

namespace changes {

Digest build_digest(std::vector<DigestFolder> folders) {
    // Sorting comes before any position is recorded; being stable, it keeps the given order within
    // a wave.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const DigestFolder& a, const DigestFolder& b) { return a.wave < b.wave; });
    Digest digest;
    digest.folders = std::move(folders);
    std::map<std::array<unsigned char, 32>, std::size_t> row_of_fingerprint;
    for (std::size_t i = 0; i < digest.folders.size(); ++i) {
        const DigestFolder& folder = digest.folders[i];
        switch (folder.state) {
            case PlanState::kChanges:
                ++digest.with_changes;
                break;
            case PlanState::kNoChanges:
                ++digest.without_changes;
                break;
            case PlanState::kFailed:
                ++digest.failed;
                break;
            case PlanState::kNotPlanned:
                ++digest.not_planned;
                break;
        }
        // Counts and removals are taken from any folder holding a plan, whatever its state, but
        // only kChanges folders go on to form rows. Every row member therefore has a plan, which
        // the later passes dereference unchecked.
        if (!folder.plan) continue;
        digest.totals += folder.plan->counts;
        for (std::size_t r = 0; r < folder.plan->removals.size(); ++r)
            digest.removals.push_back({i, r});
        if (folder.state != PlanState::kChanges) continue;
        // The value offered is the next row's index; a fingerprint already present keeps its
        // earlier row.
        const auto [found, added] =
            row_of_fingerprint.try_emplace(folder.plan->fingerprint.bytes, digest.rows.size());
        if (added) {
            digest.rows.push_back({{i}});
        } else {
            digest.rows[found->second].members.push_back(i);
        }
    }

    std::map<std::array<unsigned char, 32>, std::vector<std::size_t>> rows_of_shape;
    for (std::size_t r = 0; r < digest.rows.size(); ++r) {
        const DigestRow& row = digest.rows[r];
        const ChangeSet& plan = *digest.folders[row.members.front()].plan;
        rows_of_shape[plan.shape.bytes].push_back(r);
        if (row.members.size() > 1) {
            DigestGroup group{true, plan.fingerprint.hex(), {}};
            for (const std::size_t m : row.members) group.folders.push_back(digest.folders[m].name);
            digest.groups.push_back(std::move(group));
        }
    }
    int mark = 0;
    for (std::size_t r = 0; r < digest.rows.size(); ++r) {
        const ChangeSet& plan = *digest.folders[digest.rows[r].members.front()].plan;
        const std::vector<std::size_t>& same = rows_of_shape[plan.shape.bytes];
        // Row indexes were added in ascending order, so a shape is handled once, at its first row.
        // If rows 0 and 2 share one, row 0 marks both and row 2 is skipped.
        if (same.size() < 2 || same.front() != r) continue;
        ++mark;
        DigestGroup group{false, plan.shape.hex(), {}};
        for (const std::size_t s : same) {
            digest.rows[s].shape_mark = mark;
            for (const std::size_t m : digest.rows[s].members)
                group.folders.push_back(digest.folders[m].name);
        }
        digest.groups.push_back(std::move(group));
    }
    return digest;
}

std::string group_name(const std::vector<std::string>& names, std::size_t max_columns) {
    if (names.empty()) return {};
    if (names.size() == 1) return std::string(cut_to_columns(display_text(names[0]), max_columns));
    // The path all share, up to a slash.
    std::size_t shared = names[0].size();
    for (const std::string& name : names) {
        std::size_t same = 0;
        while (same < shared && same < name.size() && name[same] == names[0][same]) ++same;
        shared = same;
    }
    // Cuts back to a whole path component: "live/eu" and "live/es" share "live/e", giving
    // "live/{eu,es}". With nothing shared, the prefix stays 0 even if the first name starts with a
    // slash.
    const std::size_t slash = names[0].rfind('/', shared == 0 ? 0 : shared - 1);
    const std::size_t prefix = (slash == std::string::npos || shared == 0) ? 0 : slash + 1;
    std::string text = display_text(names[0].substr(0, prefix)) + "{";
    const std::string more = ",...}";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string part = (i > 0 ? "," : "") + display_text(names[i].substr(prefix));
        const bool last = i + 1 == names.size();
        // Before the last name, room is kept for ",...}", so stopping at the next one still fits.
        const std::size_t room_needed = columns(text) + columns(part) + (last ? 1 : more.size());
        if (room_needed > max_columns) {
            if (i == 0) return std::string(cut_to_columns(text + part, max_columns));
            return text + more;
        }
        text += part;
    }
    return text + "}";
}

}  // namespace changes
