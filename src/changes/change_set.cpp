/*
 * Sums the counts of plans field by field and puts a removal's reason into words. The reason comes
 * from a fixed table searched by Terraform's word, followed by the attributes that force a replace
 * and a note for a deposed object.
 */
#include "changes/change_set.hpp"

#include <string_view>
#include <utility>

namespace changes {

namespace {

// Terraform's action_reason words, in the words of its own plan where it has them.
constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
    {"replace_because_tainted", "tainted"},
    {"replace_because_cannot_update", "cannot be updated in place"},
    {"replace_by_request", "replacement requested (-replace)"},
    {"replace_by_triggers", "replace_triggered_by changed"},
    {"delete_because_no_resource_config", "no longer in the configuration"},
    {"delete_because_no_module", "its module is no longer in the configuration"},
    {"delete_because_wrong_repetition", "count or for_each no longer matches it"},
    {"delete_because_count_index", "index out of range for count"},
    {"delete_because_each_key", "key no longer in for_each"},
    {"delete_because_no_move_target", "moved to an address not in the configuration"},
};

}  // namespace

// A count added to the struct needs a line here too, or sums would drop it silently.
ChangeCounts& ChangeCounts::operator+=(const ChangeCounts& other) {
    create += other.create;
    update += other.update;
    delete_ += other.delete_;
    replace += other.replace;
    read += other.read;
    move += other.move;
    import += other.import;
    forget += other.forget;
    drift += other.drift;
    outputs += other.outputs;
    unknown += other.unknown;
    return *this;
}

int ChangeCounts::resources() const {
    return create + update + delete_ + replace + read + move + import + forget + unknown;
}

std::string Removal::reason_text() const {
    // Starts as the word given, so a word that the table lacks is returned unchanged.
    std::string text = action_reason;
    for (const auto& [word, words] : kReasons) {
        if (word == action_reason) {
            text = words;
            break;
        }
    }
    if (!replace_paths.empty()) {
        // With paths subnet_id and ami, "tainted" becomes "tainted: `subnet_id`, `ami`"; with no
        // reason the text starts at the first path.
        text += text.empty() ? "" : ": ";
        for (std::size_t i = 0; i < replace_paths.size(); ++i) {
            if (i > 0) text += ", ";
            text += '`' + replace_paths[i] + '`';
        }
    }
    // The key itself is left out here; the callers that print it put it beside the address.
    if (deposed) text += text.empty() ? "a deposed object" : " (a deposed object)";
    return text;
}

}  // namespace changes
