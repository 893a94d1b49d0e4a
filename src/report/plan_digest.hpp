#pragma once

#include <string>

#include "changes/change_digest.hpp"
#include "model/run_report.hpp"

// The digest of a reviewed run's plans, from its records: a folder with a read plan has
// changes or none (its `applyable`), one that failed up to its plan (or whose plan could not
// be read) failed with its first error line, and the rest were not planned.
changes::Digest plan_digest(const RunReport& report);

// Writes a text to path atomically, as the JSON report is written (--markdown,
// --gitlab-report). Throws std::system_error naming the path.
void write_report_file(const std::string& path, const std::string& text);
