// A plan's JSON reader on arbitrary bytes: every read is a change set or an error of its own
// kind, the same bytes give the same fingerprint, the counts agree with what is listed, and
// the digest made of it fits its width and its Markdown its limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "changes/change_digest.hpp"
#include "changes/digest_reports.hpp"
#include "changes/digest_text.hpp"
#include "changes/plan_json_reader.hpp"
#include "fuzz_check.hpp"
#include "text/display_columns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto key = changes::DigestKey::from_bytes("fuzz");
    auto set = changes::read_change_set(input, key);
    if (!set) {
        FUZZ_CHECK(!set.error().message.empty());
        return 0;
    }
    const auto again = changes::read_change_set(input, key);
    FUZZ_CHECK(again.has_value() && again->fingerprint == set->fingerprint &&
               again->shape == set->shape);
    const changes::ChangeCounts& c = set->counts;
    FUZZ_CHECK(set->removals.size() == static_cast<std::size_t>(c.delete_ + c.replace));
    FUZZ_CHECK(set->changed_outputs.size() == static_cast<std::size_t>(c.outputs));
    FUZZ_CHECK(set->unknown_actions.size() == static_cast<std::size_t>(c.unknown));

    const changes::Digest digest = changes::build_digest({{.name = "app/\xe5\xb7\xa5",
                                                           .wave = 1,
                                                           .state = changes::PlanState::kChanges,
                                                           .plan = std::move(*set)}});
    const std::string text = changes::digest_text(digest, 80, false);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        FUZZ_CHECK(columns(std::string_view(text).substr(start, end - start)) <= 80);
        start = end + 1;
    }
    FUZZ_CHECK(changes::markdown_digest(digest, 4096).size() < 4096);
    return 0;
}
