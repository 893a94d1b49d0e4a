#pragma once

#include <optional>
#include <string>

// Why removing dir with everything below it would take the operator's own files: it is, or
// holds, the current directory, the home directory or `kept` (the checkout a run used, when
// not empty), or it is "/". Paths are compared as they resolve (links, "..", "."). Nothing
// when dir is none of these or does not resolve.
std::optional<std::string> reason_never_to_remove(const std::string& dir,
                                                  const std::string& kept = {});
