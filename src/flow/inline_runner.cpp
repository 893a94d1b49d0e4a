#include "flow/inline_runner.hpp"

#include <utility>

void InlineRunner::start(std::size_t entry, std::size_t folder) {
    FolderContext context(report_.folders[entry]);
    ended_.push_back({entry, work_(entry, folders_[folder], context)});
}

std::vector<EndedFolder> InlineRunner::wait_for_ends() {
    return std::exchange(ended_, {});
}
