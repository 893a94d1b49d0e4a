// An override file merged as Terraform merges it, seen through what the readers make of the
// result: the backend a folder writes and the states it reads.

#include "plan/hcl/override_merge.hpp"

#include <gtest/gtest.h>

#include "plan/state_addresses.hpp"

namespace {

struct MergeCase {
    const char* label;
    const char* original;
    const char* override_text;
    const char* backend;  // the address written, else "unplaced: REASON", else "" (no block)
    const char* reads;    // each read's name and address (or reason), "; " between
};

std::string backend_of(const std::vector<hcl::Body>& files) {
    BackendState backend;
    for (const hcl::Body& file : files) {
        BackendState here = backend_state(file, "/r/app");
        if (here.has_block) backend = std::move(here);
    }
    if (!backend.has_block) return "";
    return backend.address ? *backend.address : "unplaced: " + backend.unplaced_reason;
}

std::string reads_of(const std::vector<hcl::Body>& files) {
    std::string out;
    for (const hcl::Body& file : files)
        for (const RemoteStateRead& read : remote_state_reads(file, "/r/app", {}))
            out += (out.empty() ? "" : "; ") + read.name + " " +
                   read.address.value_or(read.unresolved_reason);
    return out;
}

class OverrideMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(OverrideMerge, MergesAsTerraformDoes) {
    std::vector<hcl::Body> files{hcl::read_items(GetParam().original)};
    hcl::merge_override(files, hcl::read_items(GetParam().override_text));
    EXPECT_EQ(backend_of(files), GetParam().backend);
    EXPECT_EQ(reads_of(files), GetParam().reads);
}

const char* const kS3Backend =
    "terraform {\n  backend \"s3\" {\n    bucket = \"b\"\n    key = \"old\"\n  }\n}\n";
const char* const kS3Read =
    "data \"terraform_remote_state\" \"n\" {\n  backend = \"s3\"\n"
    "  config = { bucket = \"b\", key = \"net\" }\n  workspace = \"dev\"\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideMerge,
    testing::Values(
        // The override's backend block is the whole backend: nothing of the original's stays.
        MergeCase{"backend_replaced_whole", kS3Backend,
                  "terraform {\n  backend \"s3\" {\n    key = \"new\"\n  }\n}\n",
                  "unplaced: bucket is not given", ""},
        MergeCase{"cloud_replaces_a_backend", kS3Backend,
                  "terraform {\n  cloud {\n    organization = \"o\"\n"
                  "    workspaces {\n      name = \"w\"\n    }\n  }\n}\n",
                  "remote|app.terraform.io|o|w", ""},
        MergeCase{"terraform_block_without_backend_keeps_it", kS3Backend,
                  "terraform {\n  required_version = \">= 1.0\"\n}\n", "s3|b|old", ""},
        // Each attribute replaces the original's of its name; the others stay.
        MergeCase{"read_takes_the_override_attributes_one_by_one", kS3Read,
                  "data \"terraform_remote_state\" \"n\" {\n  workspace = \"default\"\n}\n", "",
                  "n s3|b|net"},
        MergeCase{"config_replaced_whole", kS3Read,
                  "data \"terraform_remote_state\" \"n\" {\n  config = { key = \"x\" }\n}\n", "",
                  "n config.bucket is not given"},
        MergeCase{
            "read_inside_a_check_block",
            "check \"c\" {\n  data \"terraform_remote_state\" \"n\" {\n"
            "    backend = \"local\"\n    config = { path = \"../old/s\" }\n  }\n"
            "  assert {\n    condition = true\n    error_message = \"x\"\n  }\n}\n",
            "data \"terraform_remote_state\" \"n\" {\n  config = { path = \"../net/s\" }\n}\n", "",
            "n local|/r/net/s"},
        MergeCase{"count_zero_in_the_override_reads_nothing", kS3Read,
                  "data \"terraform_remote_state\" \"n\" {\n  count = 0\n}\n", "", ""},
        // An override of a block that does not exist is refused by Terraform: no second read.
        MergeCase{"override_without_an_original_is_no_read", kS3Read,
                  "data \"terraform_remote_state\" \"other\" {\n  backend = \"s3\"\n"
                  "  config = { bucket = \"b\", key = \"k\" }\n}\n",
                  "", "n s3|b|env:/dev/net"}),
    [](const testing::TestParamInfo<MergeCase>& param_info) {
        return std::string(param_info.param.label);
    });

}  // namespace
