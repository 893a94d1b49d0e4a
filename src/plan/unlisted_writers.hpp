#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// Configurations that write state but are no folder of the list: the clone's top level, a
// directory whose configuration is only `*.tf.json`, a directory a read reaches through a link
// or outside the clone. A read of their state has a writer tfrunner does not run, and can say
// which.

// Of `addresses` (states no listed folder writes), those such a configuration writes, each with
// where it lies: relative to `clone_root` ("." for its top), absolute outside it. Looked for in
// the clone (hidden directories left out, links not followed) and, for a local state, in the
// directory that keeps it. `listed` holds the listed folders' paths.
std::map<std::string, std::string> unlisted_writers(const std::string& clone_root,
                                                    const std::vector<std::string>& listed,
                                                    const std::set<std::string>& addresses,
                                                    const std::string& workspace);
