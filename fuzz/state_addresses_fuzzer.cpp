// The state-address readers on arbitrary text: native files, variables files and Terraform's
// JSON syntax. Every read either names a state or says why not, and a value carried through
// the JSON syntax reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "plan/hcl/override_merge.hpp"
#include "plan/hcl/tf_json.hpp"
#include "plan/state_addresses.hpp"

namespace {

void reads_say_what_they_found(const hcl::Body& file, VariableValues values) {
    read_variable_defaults(file, values);
    values[kWorkspaceValue] = "dev";
    for (const RemoteStateRead& read : remote_state_reads(file, "/r/app", values))
        FUZZ_CHECK(read.address.has_value() != !read.unresolved_reason.empty());
    const BackendState backend =
        backend_state(file, "/r/app", {.overrides = {}, .workspace = "dev"});
    FUZZ_CHECK(!backend.address || backend.has_block);
    for (const ModuleCall& call : module_calls(file, values))
        FUZZ_CHECK(call.local == (call.source.starts_with("./") || call.source.starts_with("../")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    VariableValues values;
    read_tfvars(input, values);
    read_tfvars_json(input, values);
    reads_say_what_they_found(hcl::read_items(input), values);
    reads_say_what_they_found(hcl::read_tf_json(input), values);

    // The text as an override of itself: each read still says what it found, and an override
    // with a backend or cloud block leaves exactly one.
    const auto state_blocks = [](const hcl::Body& file) {
        std::size_t count = 0;
        for (const hcl::Item& item : file.items)
            if (item.is_block && item.name == "terraform")
                for (const hcl::Item& inner : item.body.items)
                    count += inner.is_block && (inner.name == "backend" || inner.name == "cloud");
        return count;
    };
    const hcl::Body override_file = hcl::read_items(input);
    std::vector<hcl::Body> files{override_file};
    hcl::merge_override(files, override_file);
    std::size_t backends = 0;
    for (const hcl::Body& file : files) {
        reads_say_what_they_found(file, values);
        backends += state_blocks(file);
    }
    FUZZ_CHECK(state_blocks(override_file) == 0 || backends == 1);

    // A bucket name in the JSON syntax: a literal (no template sequence) reads back as it was.
    const std::string bucket(input);
    if (!nlohmann::json(bucket)
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore)
             .empty() &&
        bucket.find("${") == std::string::npos && bucket.find("%{") == std::string::npos &&
        bucket.find('\0') == std::string::npos) {
        nlohmann::json document;
        document["data"]["terraform_remote_state"]["n"] = {
            {"backend", "s3"}, {"config", {{"bucket", bucket}, {"key", "k"}}}};
        const std::string json =
            document.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
        if (nlohmann::json::parse(
                json, nullptr, false)["data"]["terraform_remote_state"]["n"]["config"]["bucket"] ==
            bucket) {
            const auto reads = remote_state_reads(hcl::read_tf_json(json), "/r/app", {});
            FUZZ_CHECK(reads.size() == 1);
            FUZZ_CHECK(reads[0].address == "s3|" + bucket + "|k");
        }
    }
    return 0;
}
