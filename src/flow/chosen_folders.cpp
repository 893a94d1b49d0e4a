/*
 * Turns an index chosen from an earlier folder listing into a folder of the current one. When the
 * earlier names were kept, the index picks a name and that name is looked up afresh, so folders
 * added or removed in between do not shift the choice. Otherwise the index applies directly to the
 * list passed in.
 */
#include "flow/chosen_folders.hpp"

#include "platform/terminal/logging.hpp"
#include "text/visible_text.hpp"

std::string ChosenFolders::name_of(int index, const std::vector<TerraformFolder>& folders) const {
    if (index < 0) return {};
    const auto chosen = static_cast<std::size_t>(index);
    // A kept name is returned even when `folders` no longer holds it.
    if (chosen_from_) return chosen < chosen_from_->size() ? (*chosen_from_)[chosen] : "";
    return chosen < folders.size() ? folders[chosen].name : "";
}

std::optional<std::size_t> ChosenFolders::find(int index,
                                               const std::vector<TerraformFolder>& folders) const {
    // The bound is that of the list the index came from: with three kept names and two folders
    // left, index 2 still passes and is looked up by name.
    const std::size_t count = chosen_from_ ? chosen_from_->size() : folders.size();
    if (index < 0 || static_cast<std::size_t>(index) >= count) return std::nullopt;
    const auto chosen = static_cast<std::size_t>(index);
    if (!chosen_from_) return chosen;

    const std::string& name = (*chosen_from_)[chosen];
    for (std::size_t at = 0; at < folders.size(); ++at) {
        if (folders[at].name != name) continue;
        if (at != chosen) {
            platform::log_warning("Folder " + visible_text(name) + " moved from index " +
                                  std::to_string(chosen) + " to " + std::to_string(at) +
                                  " since it was chosen; running it by its name");
        }
        return at;
    }
    platform::log_error("Folder " + visible_text(name) +
                        " was chosen but is no longer in the repository");
    return std::nullopt;
}
