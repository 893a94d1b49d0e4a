#pragma once

#include "model/run_report.hpp"

namespace test_support {

// A report of three folders: one succeeded with counts, one failed at plan with a name that
// holds a colour code, one never run.
inline RunReport sample_report() {
    RunReport report;
    report.action = "apply";
    report.result = "failed";
    report.folders = {
        {.index = 0,
         .name = "apps/web",
         .path = "/w/apps/web",
         .result = FolderResult::kSucceeded,
         .duration_seconds = 12.34,
         .changes = ChangeCounts{2, 1, 0},
         .dns_exit_status = 0,
         .applied_changes = ChangeCounts{2, 1, 0}},
        {.index = 3,
         .name = "bad\x1b[31mname",
         .path = "/w/bad",
         .result = FolderResult::kFailed,
         .failed_step = "plan",
         .duration_seconds = 3.0},
        {.index = 9, .result = FolderResult::kNotRun},
    };
    return report;
}

}  // namespace test_support
