#include "plan/provider_needs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;

constexpr const char* kLockFile = R"(# This file is maintained automatically by "terraform init".
provider "registry.terraform.io/hashicorp/null" {
  version     = "3.2.1"
  constraints = "~> 3.0"
  hashes = [
    "h1:one=",
    "zh:two",
  ]
}

provider "example.com/Tfrunner/stub" {
  version = "1.0.0"
}
)";

// address -> "version hash hash..." for comparing needs whatever their order.
std::map<std::string, std::string> listed(const PluginCacheNeeds& needs) {
    std::map<std::string, std::string> out;
    for (const ProviderNeed& need : needs.providers) {
        std::string text = need.version;
        for (const std::string& hash : need.hashes) text += " " + hash;
        out[need.address] = text;
    }
    return out;
}

// The lock file's providers, then what the folder's own files name that it does not;
// Terraform's own provider never; unknown only without a lock file where modules or JSON
// files may name more.
TEST(ProviderNeeds, LockFileThenTheFoldersOwnFiles) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        bool known;
        std::map<std::string, std::string> providers;
    };
    const std::string required = R"(terraform {
  required_providers {
    aws = { source = "hashicorp/aws", version = "~> 5.0" }
    stub = { source = "example.com/tfrunner/stub" }
    legacy = "~> 1.0"
  }
}
resource "google_compute_instance" "x" {}
resource "aws_instance" "y" { provider = aws.west }
data "terraform_remote_state" "z" {}
resource "terraform_data" "w" {}
check "c" {
  data "http" "h" {}
}
)";
    const std::vector<Case> cases = {
        {"locked",
         {{".terraform.lock.hcl", kLockFile},
          {"main.tf", "resource \"terraform_data\" \"x\" {}\n"}},
         true,
         {{"registry.terraform.io/hashicorp/null", "3.2.1 h1:one= zh:two"},
          {"example.com/tfrunner/stub", "1.0.0"}}},
        {"named in the folder's files",
         {{"main.tf", required}},
         true,
         {{"registry.terraform.io/hashicorp/aws", ""},
          {"example.com/tfrunner/stub", ""},
          {"registry.terraform.io/hashicorp/legacy", ""},
          {"registry.terraform.io/hashicorp/google", ""},
          {"registry.terraform.io/hashicorp/http", ""}}},
        {"locked, and one more named",
         {{".terraform.lock.hcl", kLockFile},
          {"main.tf", "provider \"null\" {}\nprovider \"tls\" {}\n"}},
         true,
         {{"registry.terraform.io/hashicorp/null", "3.2.1 h1:one= zh:two"},
          {"example.com/tfrunner/stub", "1.0.0"},
          {"registry.terraform.io/hashicorp/tls", ""}}},
        {"only Terraform's own", {{"main.tf", "resource \"terraform_data\" \"x\" {}\n"}}, true, {}},
        {"a hidden file is not read", {{".old.tf", "provider \"null\" {}\n"}}, true, {}},
        {"a module from a registry, no lock file",
         {{"main.tf", "module \"m\" { source = \"terraform-aws-modules/vpc/aws\" }\n"}},
         false,
         {}},
        {"a local module that is not there, no lock file",
         {{"main.tf", "module \"m\" { source = \"./m\" }\n"}},
         false,
         {}},
        {"local modules, each by its own names, no lock file",
         {{"main.tf", "module \"m\" { source = \"./m\" }\nprovider \"stub\" {}\n"},
          {"m/main.tf",
           "terraform {\n  required_providers {\n    stub = { source = "
           "\"example.com/tfrunner/stub\" }\n"
           "  }\n}\nmodule \"n\" { source = \"../n\" }\n"},
          {"n/main.tf",
           "resource \"tls_private_key\" \"k\" {}\nmodule \"m\" { source = \"../m\" }\n"}},
         true,
         {{"registry.terraform.io/hashicorp/stub", ""},
          {"example.com/tfrunner/stub", ""},
          {"registry.terraform.io/hashicorp/tls", ""}}},
        {"module calls, locked",
         {{".terraform.lock.hcl", kLockFile}, {"main.tf", "module \"m\" { source = \"./m\" }\n"}},
         true,
         {{"registry.terraform.io/hashicorp/null", "3.2.1 h1:one= zh:two"},
          {"example.com/tfrunner/stub", "1.0.0"}}},
        {"JSON files, no lock file", {{"main.tf.json", "{}"}}, false, {}},
    };
    for (const Case& c : cases) {
        const TempDir folder;
        for (const auto& [name, text] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
            test_support::write_file(folder / name, text);
        }
        const PluginCacheNeeds needs = read_provider_needs(folder.path());
        EXPECT_EQ(needs.known, c.known) << c.what;
        EXPECT_EQ(listed(needs), c.providers) << c.what;
    }
}

}  // namespace
