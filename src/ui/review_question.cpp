#include "ui/review_question.hpp"

#include <algorithm>

#include "platform/terminal/console.hpp"
#include "text/display_columns.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

std::string folders_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

}  // namespace

std::string review_listing(const std::vector<ReviewRow>& rows) {
    std::size_t width = 0;
    for (const ReviewRow& row : rows) width = std::max(width, columns(display_text(row.name)));
    std::string text;
    int deletions = 0;
    std::vector<std::string> deleting;
    for (const ReviewRow& row : rows) {
        const std::string name = display_text(row.name);
        std::string what = row.changes;
        if (row.waits_for) what = "waits for " + visible_text(*row.waits_for);
        if (row.replanned_because) {
            what += " (re-planned because " + visible_text(*row.replanned_because) + " changed)";
        }
        text += "  " + name + std::string(width - columns(name) + 2, ' ') + what + "\n";
        if (row.deletions > 0) {
            deletions += row.deletions;
            deleting.push_back(name);
        }
    }
    if (deletions > 0) {
        text += "Deletions: " + std::to_string(deletions) +
                (deletions == 1 ? " resource" : " resources") + " in " +
                folders_text(deleting.size()) + " (" + join(deleting, ", ") +
                "), replaced ones included\n";
    }
    return text;
}

bool confirm_review(std::size_t folders, bool destroy) {
    // Keys pressed while the plans ran were typed before anyone saw them: they answer nothing.
    platform::discard_typed_ahead();
    platform::write_out((destroy ? "Destroy these resources in " : "Apply these changes to ") +
                        folders_text(folders) + "? Only 'yes' will be accepted: ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) platform::write_out("\n");  // end of input: the next line starts afresh
    return answer == "yes";
}
