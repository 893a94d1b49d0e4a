#pragma once

#include "flow/folder_context.hpp"
#include "flow/run_request.hpp"
#include "model/terraform_folder.hpp"

// Whether the run goes on after a folder: a failed preparation step stops it.
enum class FolderEnd { kContinue, kStopRun };

// One folder's steps under the per-folder guard: version check, validation, init, plan, then
// what the settings ask for. The folder's record is filled from the steps' outcomes. Every
// failure is caught and logged here; only Interrupted passes, the record noted cancelled.
FolderEnd run_folder(const TerraformFolder& folder, FolderContext& context,
                     const RunSettings& settings);
