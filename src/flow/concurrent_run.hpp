#pragma once

#include <cstddef>
#include <vector>

#include "flow/folder_order.hpp"
#include "flow/run_request.hpp"
#include "report/run_report.hpp"
#include "workspace/terraform_folder.hpp"

// Up to `jobs` of the selected folders (positions in `folders`, in selection order) at once,
// each on a thread of its own, its output held and written whole when it ends; records in
// report.folders, one per position. A failed preparation step stops new folders from
// starting. True when every folder ended well; Interrupted once all have ended, when one came.
// With `order`, folders start in its order, each once the folders it waits for have
// succeeded; one whose prerequisite ended otherwise does not run.
bool run_concurrently(const std::vector<TerraformFolder>& folders,
                      const std::vector<std::size_t>& positions, RunReport& report,
                      const RunSettings& settings, int jobs,
                      const SelectionOrder* order = nullptr);
