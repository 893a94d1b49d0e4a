#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "changes/change_set.hpp"

namespace changes {

// How a folder's plan ended, as the digest tells it.
enum class PlanState {
    kChanges,     // planned, and applying it would do something
    kNoChanges,   // planned, nothing to apply
    kFailed,      // a step up to the plan failed, or its plan could not be read
    kNotPlanned,  // a failure stopped the run before it, or the run was interrupted
};

// One folder as the digest is given it. Names are outside text, escaped where they are shown;
// the error is kept escaped already (as the run report keeps errors).
struct DigestFolder {
    std::string name;
    int wave = 1;  // its place in the dependency order, from 1
    PlanState state = PlanState::kNotPlanned;
    std::optional<ChangeSet> plan{};  // kChanges and kNoChanges
    std::string error{};              // kFailed: the first line of what went wrong
};

// A row of folders with changes: one folder, or several whose change sets are identical.
struct DigestRow {
    std::vector<std::size_t> members;  // into Digest::folders, the first is the row's place
    // Rows whose folders have the same addresses and actions but other values share a mark
    // (1, 2, ...); 0: no other row has this shape.
    int shape_mark = 0;
};

// What the report says of a group of folders.
struct DigestGroup {
    bool identical = true;    // false: the same shape only
    std::string fingerprint;  // the shared fingerprint's hex, or the shared shape's
    std::vector<std::string> folders;
};

// A delete or replace of a folder's plan, named by place (a plan's list is not copied).
struct DigestRemoval {
    std::size_t folder;  // into Digest::folders
    std::size_t index;   // into that folder's plan's removals
};

struct Digest {
    std::vector<DigestFolder> folders;  // in dependency order (wave, then as given)
    ChangeCounts totals{};
    int with_changes = 0;
    int without_changes = 0;
    int failed = 0;
    int not_planned = 0;
    std::vector<DigestRemoval> removals{};  // every delete and replace, folder by folder
    std::vector<DigestRow> rows{};
    std::vector<DigestGroup> groups{};

    const Removal& removal(const DigestRemoval& entry) const {
        return folders[entry.folder].plan->removals[entry.index];
    }
};

// The digest of a run's plans. Folders keep their relative order within a wave.
Digest build_digest(std::vector<DigestFolder> folders);

// The members of a group named at once: "apps/{web,api}" (the path they share, then their
// own parts), cut to at most `max_columns` columns with ",..." before the brace.
std::string group_name(const std::vector<std::string>& names, std::size_t max_columns);

}  // namespace changes
