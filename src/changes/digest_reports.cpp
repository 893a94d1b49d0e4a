/*
 * Renders a digest as Markdown below a size limit, and its totals as one line of JSON. For the
 * Markdown, markdown_digest first allows every list its full length, has render build the whole
 * text, and as long as that is too long halves the largest allowance and renders again. Names,
 * addresses, reasons and errors pass through md on their way into the text, while counts and fixed
 * headings are written as they are.
 */
#include "changes/digest_reports.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "changes/digest_text.hpp"
#include "text/visible_text.hpp"

namespace changes {

namespace {

// Outside text inside Markdown (and the HTML of <summary>): escaped so that it can start no
// element, link, table cell or code span, and control characters shown as escapes.
std::string md(std::string_view raw) {
    // Must run before the loop: the loop then doubles any backslash it wrote, so Markdown shows
    // that backslash instead of taking it as an escape of its own. With line breaks escaped, a
    // table row also stays on one line.
    const std::string text = visible_text(raw);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            // A backslash before these makes Markdown take them literally: a_b becomes a\_b, and a
            // bar no longer ends a table cell.
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '|':
            case '#':
            case '~':
            case '!':
                out += '\\';
                out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

// How much of each list the Markdown holds; shortened until it fits.
struct Room {
    // These are caps: one above a list's length shows all of it, and 0 leaves just the heading and
    // the note of what was left out.
    std::size_t removals;
    std::size_t rows;
    std::size_t names;  // without changes, failed, not planned: each
};

// The leading line break makes a blank line, which ends the table or list before it; without it
// the note would be read as one more row or as part of the last item.
std::string left_out(std::size_t count, std::string_view what) {
    return "\n_... and " + std::to_string(count) + " more " + std::string(what) +
           " left out to stay within a comment's size._\n";
}

// Does not check the size itself. The two tables of totals do not depend on `room`, so they are
// the least this can return.
std::string render(const Digest& digest, const Room& room) {
    const ChangeCounts& t = digest.totals;
    std::string out = "### Change digest\n\n";
    out += "| Folders with changes | without changes | failed | not planned |\n";
    out += "|---:|---:|---:|---:|\n";
    out += "| " + std::to_string(digest.with_changes) + " | " +
           std::to_string(digest.without_changes) + " | " + std::to_string(digest.failed) + " | " +
           std::to_string(digest.not_planned) + " |\n\n";
    out +=
        "| create | update | delete | replace | read | move | import | forget | output changes "
        "| drift |\n";
    out += "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The order must match the header cells above, where output changes come before drift, unlike
    // in ChangeCounts.
    for (const int n : {t.create, t.update, t.delete_, t.replace, t.read, t.move, t.import,
                        t.forget, t.outputs, t.drift})
        out += "| " + std::to_string(n) + " ";
    out += "|\n";

    if (!digest.removals.empty()) {
        out +=
            "\n#### Deletes and replaces\n\n| Folder | Address | Action | Reason |\n"
            "|---|---|---|---|\n";
        // With 40 removals and room for 20, 20 rows are written and the note says 20 more.
        const std::size_t shown = std::min(room.removals, digest.removals.size());
        for (std::size_t i = 0; i < shown; ++i) {
            const DigestRemoval& entry = digest.removals[i];
            const Removal& removal = digest.removal(entry);
            std::string address = md(removal.address);
            if (removal.deposed) address += " (deposed " + md(*removal.deposed) + ")";
            out += "| " + md(digest.folders[entry.folder].name) + " | " + address + " | " +
                   (removal.replace ? "replace" : "delete") + " | " + md(removal.reason_text()) +
                   " |\n";
        }
        if (shown < digest.removals.size())
            out += left_out(digest.removals.size() - shown, "deletes and replaces");
    }

    if (!digest.rows.empty()) {
        out += "\n#### Folders with changes\n\n";
        const std::size_t shown = std::min(room.rows, digest.rows.size());
        for (std::size_t r = 0; r < shown; ++r) {
            const DigestRow& row = digest.rows[r];
            // The members have identical change sets, so the first one's plan speaks for all of
            // them. Each folder in a row must have a plan, as it is read without a check.
            const DigestFolder& first = digest.folders[row.members.front()];
            std::vector<std::string> names;
            for (const std::size_t m : row.members) names.push_back(digest.folders[m].name);
            // The name is cut to 200 columns before md escapes it, so the cut cannot split one of
            // md's escapes; the escaped title may be longer than 200.
            std::string title = md(group_name(names, 200));
            if (names.size() > 1) title += " x" + std::to_string(names.size()) + " identical";
            // The blank line after the summary ends the HTML block, so that what follows is read
            // as Markdown again.
            out += "<details><summary>" + title + ": " + md(counts_text(first.plan->counts)) +
                   "</summary>\n\n";
            out += "Wave " + std::to_string(first.wave);
            if (row.shape_mark > 0)
                out += "; the same shape as the other folders marked shape " +
                       std::to_string(row.shape_mark) + " (other values)";
            out += ". Fingerprint `" + first.plan->fingerprint.hex().substr(0, 16) + "`.\n\n";
            // The title may have been cut, so a group's members are all named here. `room` does
            // not shorten this list; it goes only when its whole row does.
            if (names.size() > 1) {
                out += "Folders:";
                for (const std::string& name : names) out += " " + md(name);
                out += "\n\n";
            }
            const ChangeCounts& c = first.plan->counts;
            out +=
                "| create | update | delete | replace | read | move | import | forget | drift "
                "|\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
            for (const int n : {c.create, c.update, c.delete_, c.replace, c.read, c.move, c.import,
                                c.forget, c.drift})
                out += "| " + std::to_string(n) + " ";
            out += "|\n";
            if (!first.plan->changed_outputs.empty()) {
                out += "\nChanged outputs:";
                for (const std::string& o : first.plan->changed_outputs) out += " " + md(o);
                out += "\n";
            }
            for (const std::string& unknown : first.plan->unknown_actions)
                out += "\nUnknown action: " + md(unknown) + "\n";
            out += "\n</details>\n";
        }
        if (shown < digest.rows.size())
            out += left_out(digest.rows.size() - shown, "folders with changes");
    }

    // Writes one section of the folders in a given state, in the digest's order, or nothing when
    // there are none. The heading gives the full number even when fewer are listed, and room.names
    // applies to each section separately.
    const auto list = [&](std::string_view heading, PlanState state, bool with_error) {
        std::vector<const DigestFolder*> members;
        for (const DigestFolder& f : digest.folders)
            if (f.state == state) members.push_back(&f);
        if (members.empty()) return;
        out += "\n#### " + std::string(heading) + " (" + std::to_string(members.size()) + ")\n\n";
        const std::size_t shown = std::min(room.names, members.size());
        for (std::size_t i = 0; i < shown; ++i) {
            out += "- " + md(members[i]->name);
            if (with_error && !members[i]->error.empty()) out += ": " + md(members[i]->error);
            out += "\n";
        }
        if (shown < members.size()) out += left_out(members.size() - shown, "folders");
    };
    list("Without changes", PlanState::kNoChanges, false);
    list("Failed", PlanState::kFailed, true);
    list("Not planned", PlanState::kNotPlanned, false);
    return out;
}

}  // namespace

std::string markdown_digest(const Digest& digest, std::size_t limit) {
    // `names` starts at the number of all folders, an upper bound for each of the three sections,
    // so its first halvings may change nothing: with 100 folders, 40 of them unchanged, going from
    // 100 to 50 still lists all 40.
    Room room{digest.removals.size(), digest.rows.size(), digest.folders.size()};
    for (;;) {
        std::string text = render(digest, room);
        // size() counts bytes, which are never fewer than the characters of UTF-8 text, so the
        // limit holds for characters too.
        if (text.size() < limit) return text;
        // The longest list gives way first, by half.
        std::array<std::size_t*, 3> lists{&room.removals, &room.rows, &room.names};
        // Pointers, so that the halving below changes `room` itself. On a tie the first wins:
        // removals, then rows, then names. From 100, 40, 60 the caps go to 50, 40, 60 and then to
        // 50, 40, 30.
        std::size_t* longest =
            *std::max_element(lists.begin(), lists.end(),
                              [](const std::size_t* a, const std::size_t* b) { return *a < *b; });
        // Halving takes 1 to 0, so the loop reaches this point at the latest. `limit` must be at
        // least 1, since limit - 1 is unsigned.
        if (*longest == 0) return text.substr(0, limit - 1);  // the tables alone cannot exceed it
        *longest /= 2;
    }
}

// With 2 creates, 1 replace and no delete, create is 3 and delete is 1. The ordered JSON type
// keeps the keys in the order written here.
std::string gitlab_report(const Digest& digest) {
    const ChangeCounts& t = digest.totals;
    nlohmann::ordered_json report = {
        {"create", t.create + t.replace}, {"update", t.update}, {"delete", t.delete_ + t.replace}};
    return report.dump() + "\n";
}

}  // namespace changes
