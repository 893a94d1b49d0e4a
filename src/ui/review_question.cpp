#include "ui/review_question.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "changes/digest_text.hpp"
#include "platform/terminal/console.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

std::string folders_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

// The terminal's columns, 80 when standard output is none.
std::size_t screen_width() {
    winsize window{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 &&
        window.ws_col > 0)
        return window.ws_col;
    return 80;
}

}  // namespace

std::string review_screen(const changes::Digest& digest, const std::vector<ReviewRow>& rows,
                          bool colour_wanted, const std::string& digest_id) {
    // colour_wanted is the run's choice, which already keeps a CI job's log (--approve-digest
    // asks nothing) plain unless --force-color asks otherwise.
    std::string text = changes::digest_text(digest, screen_width(), colour_wanted);
    if (!digest_id.empty()) text += "Digest: " + digest_id + "\n";
    int deletions = 0;
    std::vector<std::string> deleting;
    for (const ReviewRow& row : rows) {
        const std::string name = visible_text(row.name);
        if (row.waits_for) text += name + ": waits for " + visible_text(*row.waits_for) + "\n";
        if (row.replanned_because) {
            text += name + ": re-planned because " + visible_text(*row.replanned_because) +
                    " changed\n";
        }
        if (row.deletions > 0) {
            deletions += row.deletions;
            deleting.push_back(name);
        }
    }
    if (deletions > 0) {
        text += "Deletions: " + std::to_string(deletions) +
                (deletions == 1 ? " resource" : " resources") + " deleted or replaced in " +
                folders_text(deleting.size()) + " (" + join(deleting, ", ") + ")\n";
    }
    return text;
}

void ask_review(std::size_t folders, bool destroy) {
    // Keys pressed while the plans ran were typed before anyone saw them: they answer nothing.
    platform::discard_typed_ahead();
    platform::write_out((destroy ? "Destroy these resources in " : "Apply these changes to ") +
                        folders_text(folders) + "? Only 'yes' will be accepted: ");
}

bool confirm_review(std::size_t folders, bool destroy) {
    ask_review(folders, destroy);
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) platform::write_out("\n");  // end of input: the next line starts afresh
    return answer == "yes";
}
