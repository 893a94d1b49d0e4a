// A plan's JSON read into its change set, its digest and the GitLab report, as the reviewed
// run reads each folder's plan: `plan_json_bench generate FILE [CHANGES]` writes a plan of
// CHANGES resource changes (default 100,000: about 200 MiB, values of 2 KiB; of every 100, 50
// updates, 35 no-ops, 10 creates, 3 replaces and 2 deletes, or with `heavy` 20 of each);
// `plan_json_bench read FILE` reads it and prints the GitLab report. bench/plan_json_bench.sh times
// the read and its peak memory against jq computing the same three counts over the same file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "changes/change_digest.hpp"
#include "changes/digest_reports.hpp"
#include "changes/digest_text.hpp"
#include "changes/plan_json_reader.hpp"

namespace {

// The actions of change i: a plan's usual mix, or one that deletes and replaces a fifth each.
const char* actions_of(long i, bool heavy) {
    static const char* const kActions[] = {R"(["update"])", R"(["no-op"])", R"(["create"])",
                                           R"(["delete"])", R"(["delete","create"])"};
    if (heavy) return kActions[i % 5];
    const long n = i % 100;
    return kActions[n < 50 ? 0 : n < 85 ? 1 : n < 95 ? 2 : n < 98 ? 4 : 3];
}

int generate(const char* path, long changes, bool heavy) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return 1;
    const std::string value(1000, 'v');
    std::fputs(R"({"format_version":"1.2","terraform_version":"1.11.4","variables":{},)"
               R"("planned_values":{"root_module":{}},"resource_changes":[)",
               file);
    for (long i = 0; i < changes; ++i) {
        const char* actions = actions_of(i, heavy);
        const bool deletes = std::string(actions) == R"(["delete"])";
        std::fprintf(
            file,
            R"(%s{"address":"module.m%ld.terraform_data.r%ld","module_address":"module.m%ld",)"
            R"("mode":"managed","type":"terraform_data","name":"r%ld",)"
            R"("provider_name":"terraform.io/builtin/terraform","change":{"actions":%s,)"
            R"("before":{"id":"%ld","input":"%s","tags":{"a":"b","n":%ld}},)"
            R"("after":{"id":"%ld","input":"%s-2","tags":{"a":"b","n":%ld}},)"
            R"("after_unknown":{},"before_sensitive":{"input":true},"after_sensitive":{"input":true}}%s})",
            i > 0 ? "," : "", i % 100, i, i % 100, i, actions, i, value.c_str(), i, i,
            value.c_str(), i,
            deletes ? R"(,"action_reason":"delete_because_no_resource_config")" : "");
    }
    std::fputs(R"(],"output_changes":{"id":{"actions":["update"],"before":"a","after":"b"}},)"
               R"("relevant_attributes":[],"applyable":true,"complete":true,"errored":false})",
               file);
    return std::fclose(file) == 0 ? 0 : 1;
}

int read(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto key = changes::DigestKey::from_bytes("bench");
    auto set = changes::read_change_set_from_fd(fd, key);
    ::close(fd);
    if (!set) {
        std::fprintf(stderr, "%s\n", set.error().message.c_str());
        return 1;
    }
    const changes::Digest digest = changes::build_digest({{.name = "bench",
                                                           .wave = 1,
                                                           .state = changes::PlanState::kChanges,
                                                           .plan = std::move(*set)}});
    const std::string screen = changes::digest_text(digest, 80, false);
    std::fputs(changes::gitlab_report(digest).c_str(), stdout);
    return screen.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "generate")
        return generate(argv[2], argc >= 4 ? std::atol(argv[3]) : 100000,
                        argc >= 5 && std::string(argv[4]) == "heavy");
    if (argc == 3 && std::string(argv[1]) == "read") return read(argv[2]);
    std::fputs("usage: plan_json_bench generate FILE [CHANGES [heavy]] | read FILE\n", stderr);
    return 2;
}
