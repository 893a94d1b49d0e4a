#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace platform {

// Makes us the reaper of our children's orphans (PR_SET_CHILD_SUBREAPER), once: what a child
// that leads a group of its own leaves behind becomes ours when its parent ends, so that we,
// not an init that may never collect them, see its end. Children do not inherit it.
void become_subreaper();

// Ends group `leader` (SIGKILL), whose leader has ended but is not yet reaped: the unreaped
// leader holds the group's id, so the signal can reach no one else's group.
void end_group_of_ended_leader(pid_t leader);

// After the leader of group `group` is reaped, once the group was ended as above: collects
// its members that became ours (become_subreaper), until the group is gone or `bound` has
// passed (one stuck in the kernel, or one whose parent is still someone else, may take
// longer). Only our own children are waited for and only the harmless signal 0 names the
// group, so a group id given out again reaches no one. The machine's process table is never
// read. Answers how many members were still running when the group was ended.
std::size_t collect_ended_group(pid_t group, std::chrono::milliseconds bound);

}  // namespace platform
