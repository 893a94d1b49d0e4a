#pragma once

#include <string>
#include <vector>

// Environment entries ("TF_WORKSPACE=default") that every Terraform command run in a folder on
// this thread receives, for as long as the scope lives: how a folder's run names its workspace
// to each of its commands without one more argument for every step. Scopes nest; an inner
// entry replaces an outer one of the same name. Threads do not share scopes: each folder of
// a concurrent run sets its own.
class TerraformEnvironmentScope {
  public:
    explicit TerraformEnvironmentScope(const std::vector<std::string>& entries);
    ~TerraformEnvironmentScope();
    TerraformEnvironmentScope(const TerraformEnvironmentScope&) = delete;
    TerraformEnvironmentScope& operator=(const TerraformEnvironmentScope&) = delete;

  private:
    std::vector<std::string> _outer;
};

// The entries in force on this thread.
const std::vector<std::string>& terraform_environment();

// `entries` with `entry` set: one of the same name replaced, else added.
void set_environment_entry(std::vector<std::string>& entries, const std::string& entry);
