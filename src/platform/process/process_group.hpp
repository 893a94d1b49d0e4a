#pragma once

#include <sys/types.h>

#include <vector>

namespace platform {

// The live processes of process group `group`, but for `leader` (its first process, which
// names it). A process that has ended but is not yet waited for (a zombie) is no longer
// running and is not counted. Read from /proc; empty when /proc cannot be read.
std::vector<pid_t> others_in_group(pid_t group, pid_t leader);

// Ends group `group` (SIGKILL), whose leader has ended but is not yet reaped, so that its id
// can name no one else's group, and waits (a moment at most: one stuck in the kernel may
// take longer) until those found running in it have ended. Answers how many there were.
std::size_t end_group_of_ended_leader(pid_t leader);

}  // namespace platform
