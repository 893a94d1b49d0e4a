#pragma once

#include <string>
#include <utility>

#include "model/error.hpp"

// A plan file for one reviewed run, in a directory of its own that this process makes
// (mode 0700, checked to be ours and not a link) in ".tfrunner-plans" (also 0700 and ours)
// in the run's working directory (TerraformSettings::run_directory): never under a path the
// repository controls, where whoever controls it could swap the plan while the question waits, and
// never in a shared temporary directory, where a run killed outright would leave it for good. The
// file is made empty with mode 0600 before Terraform writes it, because saved plans can hold secret
// values. The file and its directory are removed when the object goes, on every way out,
// Ctrl-C included; what a killed run left is removed by the next run
// (remove_plans_of_ended_runs).
class SavedPlanFile {
  public:
    // A new plan file in `run_directory`'s plans directory; kNoDirectory, naming the place
    // and why, when no private directory can be had there.
    static Expected<SavedPlanFile> make(const std::string& run_directory);
    ~SavedPlanFile();
    SavedPlanFile(SavedPlanFile&& other) noexcept;
    SavedPlanFile(const SavedPlanFile&) = delete;
    SavedPlanFile& operator=(const SavedPlanFile&) = delete;
    SavedPlanFile& operator=(SavedPlanFile&&) = delete;

    // Absolute, so Terraform can be given it from the folder it runs in.
    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }

    // Whether Terraform wrote a plan into it: a regular file that is not empty.
    bool written() const;

  private:
    SavedPlanFile(std::string directory, std::string path)
        : directory_(std::move(directory)), path_(std::move(path)) {}

    std::string directory_;
    std::string path_;
};

// Removes the plan directories that runs no longer alive left in the working directory
// (killed at the question, say). Call under the working directory's lock. Never throws.
void remove_plans_of_ended_runs(const std::string& working_dir);
