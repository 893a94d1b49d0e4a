#pragma once

#include <string>
#include <vector>

// One job name for each folder name, in the same order, that every CI engine takes as a job's
// key: letters, digits, "-" and "_" only, starting with a letter or "_" ("apps/web" becomes
// "apps-web", "2024 [eu]" becomes "_2024--eu-"). Names that would come out alike, or like one
// of `taken` (the engine's own words and the pipeline's other jobs), compared without regard
// to case, get "-2", "-3", ... until they are unique.
std::vector<std::string> job_names(const std::vector<std::string>& folder_names,
                                   const std::vector<std::string>& taken);
