#pragma once

#include <string>
#include <vector>

#include "flow/run_request.hpp"
#include "model/run_config.hpp"
#include "model/run_report.hpp"
#include "ui/dialog.hpp"

// A run of the selected folders: the action settled (from the request or the action menu),
// the folders listed afresh from the clone, the parallelism asked for when chosen, then each
// folder's steps, one after another or up to request.jobs at once. Each folder's outcome is
// recorded in `report`. True when every folder ended well; Interrupted passes through.
bool run_selection(const RunRequest& request, const std::string& repo_dir, ui::Dialogs& dialogs,
                   RunReport& report, const RunConfig& config = {});

// Ends a reviewed plan-only run: one line naming the folders whose plan has changes.
void report_planned_changes(const std::vector<std::string>& changed_folders);
