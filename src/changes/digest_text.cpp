/*
 * Lays a digest out as lines for a terminal. digest_text goes through the sections in order and
 * hands each line to a Lines object, which cuts or wraps it to the width, adds colour and the line
 * break, and gathers the text until take gives it out at the end. Widths are measured in display
 * columns, not bytes, and before colour codes are added.
 */
#include "changes/digest_text.hpp"

#include <algorithm>
#include <vector>

#include "text/display_columns.hpp"
#include "text/visible_text.hpp"

namespace changes {

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kReset = "\x1b[0m";
// Limits the folder name or group name alone; a group's " x3 identical" comes on top of it.
constexpr std::size_t kNameColumnMax = 32;

std::string plural(int count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A line cut to the width with "..." when it is longer. Measured without its colour codes,
// which wrap the whole line.
std::string fitted(std::string_view text, std::size_t width) {
    // At width 10, a text of 12 columns keeps its first 7 and gets the dots. A width of 3 or less
    // has no room for both, so the text is cut without them.
    if (columns(text) <= width) return std::string(text);
    if (width <= 3) return std::string(cut_to_columns(text, width));
    return std::string(cut_to_columns(text, width - 3)) + "...";
}

class Lines {
  public:
    Lines(std::size_t width, bool colour) : width_(width), colour_(colour) {}
    void add(std::string_view text, std::string_view style = {}) {
        // Cut before the colour codes go on, so the reset code cannot be cut off and let the
        // colour run into later lines.
        const std::string line = fitted(text, width_);
        if (colour_ && !style.empty()) {
            out_ += std::string(style) + line + std::string(kReset);
        } else {
            out_ += line;
        }
        out_ += '\n';
    }
    // A line too long for the width broken at its last blank that fits, the rest indented by
    // `indent` columns; a word longer than a line is cut.
    void add_wrapped(std::string_view text, std::size_t indent, std::string_view style = {}) {
        // At width 20 and indent 4, "  web: state file is locked" breaks at the blank before "is",
        // giving "  web: state file" and then "    is locked". Each round takes at least the text
        // up to a blank off `rest`, so the loop ends.
        std::string rest(text);
        bool first = true;
        while (true) {
            const std::string lead = first ? "" : std::string(indent, ' ');
            const std::string line = lead + rest;
            // When the indent would leave 8 columns or fewer for text, nothing is wrapped: the
            // line is added whole and cut to the width.
            if (columns(line) <= width_ || width_ <= indent + 8) {
                add(line, style);
                return;
            }
            const std::string_view fits = cut_to_columns(line, width_);
            const std::size_t blank = fits.rfind(' ');
            // A blank this near the start is no use: breaking at one of the two blanks that open a
            // line, or right after the indent, would give an empty line.
            if (blank == std::string_view::npos || blank <= lead.size() + 1) {
                add(line, style);  // cut: no blank to break at
                return;
            }
            // The blank at the break is dropped, and the style is given again for each line
            // because add resets it at the end.
            add(line.substr(0, blank), style);
            rest = line.substr(blank + 1);
            first = false;
        }
    }
    // Items joined by ", " after a heading, cut where the line ends, with what was left out
    // counted: "Without changes (12): a, b, c, ... (9 more)".
    void add_list(std::string_view heading, const std::vector<std::string>& items) {
        // An item is taken only if the note of what is left would still fit after it; the last
        // item needs no note. With "H:", items a, b, c, d and width 20, a needs 2 + 2 + 14 = 18
        // columns and fits, b would need 4 + 3 + 14 = 21, so the line is "H: a, ... (3 more)".
        std::string line = std::string(heading);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string item = (i > 0 ? ", " : " ") + items[i];
            const std::size_t left = items.size() - i - 1;
            const std::string rest =
                left > 0 ? ", ... (" + std::to_string(left + 1) + " more)" : "";
            if (columns(line) + columns(item) + (left > 0 ? rest.size() : 0) > width_) {
                // The number includes item i, which did not fit. If even the first item does not
                // fit, the note follows the heading directly, and add cuts the line if it is still
                // too long.
                line +=
                    (i > 0 ? ", ... (" : " ... (") + std::to_string(items.size() - i) + " more)";
                break;
            }
            line += item;
        }
        add(line);
    }
    std::string_view bold() const { return kBold; }
    // Moves the text out, so call it once, after the last add.
    std::string take() { return std::move(out_); }

  private:
    std::size_t width_;
    bool colour_;
    std::string out_;
};

}  // namespace

// The first four counts appear even at zero, the others only above it: one create and three moves
// give "+1 ~0 -0 -/+0 move 3". Output changes are not counted here; both digests list their names
// separately.
std::string counts_text(const ChangeCounts& c) {
    std::string text = "+" + std::to_string(c.create) + " ~" + std::to_string(c.update) + " -" +
                       std::to_string(c.delete_) + " -/+" + std::to_string(c.replace);
    const std::pair<std::string_view, int> extras[] = {
        {"read", c.read},     {"move", c.move},   {"import", c.import},
        {"forget", c.forget}, {"drift", c.drift}, {"unknown", c.unknown}};
    for (const auto& [word, count] : extras) {
        if (count > 0) text += " " + std::string(word) + " " + std::to_string(count);
    }
    return text;
}

std::string removal_line(const Removal& removal) {
    std::string line = visible_text(removal.address);
    if (removal.deposed) line += " (deposed " + visible_text(*removal.deposed) + ")";
    // Escaped below because it can hold text straight from the plan: an unknown reason word or
    // attribute paths.
    const std::string reason = removal.reason_text();
    if (!reason.empty()) line += ": " + visible_text(reason);
    return line;
}

std::string digest_text(const Digest& digest, std::size_t width, bool colour) {
    Lines out(width, colour);
    const ChangeCounts& t = digest.totals;
    out.add("Change digest: " + plural(digest.with_changes, "folder", "folders") +
                " with changes, " + std::to_string(digest.without_changes) + " without, " +
                std::to_string(digest.failed) + " failed" +
                (digest.not_planned > 0 ? ", " + std::to_string(digest.not_planned) + " not planned"
                                        : std::string()),
            out.bold());
    out.add("  " + std::to_string(t.create) + " to create, " + std::to_string(t.update) +
            " to update, " + std::to_string(t.delete_) + " to delete, " +
            std::to_string(t.replace) + " to replace, " + std::to_string(t.read) + " to read");
    out.add("  " + std::to_string(t.move) + " to move, " + std::to_string(t.import) +
            " to import, " + std::to_string(t.forget) + " to forget; " +
            plural(t.outputs, "output change", "output changes") + "; drift in " +
            plural(t.drift, "resource", "resources") +
            (t.unknown > 0 ? "; " + std::to_string(t.unknown) + " unknown" : std::string()));

    if (!digest.removals.empty()) {
        out.add("Deletes and replaces (" + std::to_string(digest.removals.size()) + "):",
                out.bold());
        for (const DigestRemoval& entry : digest.removals) {
            const Removal& removal = digest.removal(entry);
            const bool replace = removal.replace;
            // Both markers are 6 columns wide, so the folder names line up; continuation lines
            // start 2 columns further in.
            out.add_wrapped(std::string(replace ? "  -/+ " : "  -   ") +
                                visible_text(digest.folders[entry.folder].name) + "  " +
                                removal_line(removal),
                            8, replace ? kYellow : kRed);
        }
    }

    if (!digest.rows.empty()) {
        out.add("Folders with changes, in dependency order:", out.bold());
        std::vector<std::string> names;
        // The length of "FOLDER", so that name_width - 6 in the heading cannot fall below zero and
        // wrap. The names are all built and measured before the heading is written, as its width
        // depends on them.
        std::size_t name_width = 6;
        for (const DigestRow& row : digest.rows) {
            std::vector<std::string> members;
            for (const std::size_t m : row.members) members.push_back(digest.folders[m].name);
            std::string name = group_name(members, kNameColumnMax);
            if (members.size() > 1) name += " x" + std::to_string(members.size()) + " identical";
            // The 16 extra columns hold a suffix as long as " x9999 identical". A longer name does
            // not widen the column for the other rows.
            name_width = std::max(name_width, std::min(columns(name), kNameColumnMax + 16));
            names.push_back(std::move(name));
        }
        out.add("  WAVE  " + std::string("FOLDER") + std::string(name_width - 6 + 2, ' ') +
                "CHANGES");
        for (std::size_t r = 0; r < digest.rows.size(); ++r) {
            const DigestRow& row = digest.rows[r];
            const DigestFolder& first = digest.folders[row.members.front()];
            std::string wave = std::to_string(first.wave);
            // The wave is padded to the 4 columns of "WAVE", so names start at column 8, under
            // "FOLDER". The check keeps the unsigned subtraction from wrapping for longer numbers.
            std::string line = "  " + wave +
                               std::string(wave.size() < 4 ? 4 - wave.size() : 0, ' ') + "  " +
                               names[r];
            // A name wider than the column gets no padding, just the two blanks before its counts.
            const std::size_t used = columns(names[r]);
            line += std::string(used < name_width ? name_width - used : 0, ' ') + "  " +
                    counts_text(first.plan->counts);
            if (row.shape_mark > 0) line += "  [shape " + std::to_string(row.shape_mark) + "]";
            if (!first.plan->changed_outputs.empty()) {
                std::vector<std::string> outputs;
                for (const std::string& o : first.plan->changed_outputs)
                    outputs.push_back(visible_text(o));
                std::string joined;
                for (const std::string& o : outputs) joined += (joined.empty() ? "" : ",") + o;
                line += "  outputs: " + joined;
            }
            // Cut, not wrapped, to keep a row on one line; the output names stand last and so are
            // lost first.
            out.add(line);
            for (const std::string& unknown : first.plan->unknown_actions)
                out.add("        unknown action: " + visible_text(unknown));
        }
    }

    std::vector<std::string> unchanged, not_planned;
    std::vector<const DigestFolder*> failed;
    // Folders with changes are passed over here, as the rows above cover them. One pass keeps the
    // digest's order within each list.
    for (const DigestFolder& folder : digest.folders) {
        if (folder.state == PlanState::kNoChanges) unchanged.push_back(visible_text(folder.name));
        if (folder.state == PlanState::kNotPlanned)
            not_planned.push_back(visible_text(folder.name));
        if (folder.state == PlanState::kFailed) failed.push_back(&folder);
    }
    if (!unchanged.empty())
        out.add_list("Without changes (" + std::to_string(unchanged.size()) + "):", unchanged);
    if (!failed.empty()) {
        out.add("Failed (" + std::to_string(failed.size()) + "):", out.bold());
        // The error is kept escaped already, so only the name goes through visible_text; a second
        // pass would escape the error's backslashes again. Errors are wrapped, while the folders
        // of the other two lists share one cut line.
        for (const DigestFolder* folder : failed)
            out.add_wrapped("  " + visible_text(folder->name) +
                                (folder->error.empty() ? std::string() : ": " + folder->error),
                            4, kRed);
    }
    if (!not_planned.empty())
        out.add_list("Not planned (" + std::to_string(not_planned.size()) + "):", not_planned);
    return out.take();
}

}  // namespace changes
