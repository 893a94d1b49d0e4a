#pragma once

#include <string>

#include "model/run_report.hpp"

// The run report as JSON text: started, ended, action, result and one object per folder.
std::string report_json(const RunReport& report);

// Writes report_json(report) to path atomically: a reader sees the old file or the whole new
// one, never a part. Throws std::system_error naming the path.
void write_json_report(const std::string& path, const RunReport& report);

// Throws std::system_error unless a report could be created at path: nothing but a regular
// file (or a link to one) may be there, and a file can be made in its directory. Checked
// before the run, so a long run never ends without its report.
void check_json_report_path(const std::string& path);
