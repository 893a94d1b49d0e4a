#pragma once

#include <string>

// A plan file for one reviewed run, in the folder's .terraform directory (created when
// missing). Made empty with mode 0600 before Terraform writes it, because saved plans can
// hold secret values; Terraform keeps the mode when it writes into an existing file.
// Removed when the object goes, on every way out, Ctrl-C included.
class SavedPlanFile {
  public:
    // Throws std::system_error naming the path when the file cannot be made.
    explicit SavedPlanFile(const std::string& folder_path);
    ~SavedPlanFile();
    SavedPlanFile(SavedPlanFile&& other) noexcept;
    SavedPlanFile(const SavedPlanFile&) = delete;
    SavedPlanFile& operator=(const SavedPlanFile&) = delete;
    SavedPlanFile& operator=(SavedPlanFile&&) = delete;

    // As Terraform, running in the folder, is given it: ".terraform/tfrunner-XXXXXX.tfplan".
    const std::string& in_folder() const { return in_folder_; }
    // From our own current directory.
    const std::string& path() const { return path_; }

  private:
    std::string in_folder_;
    std::string path_;
};
