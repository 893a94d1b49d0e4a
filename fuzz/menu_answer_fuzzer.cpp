// The numbered menu's answer handling (input: eight bytes of folder count, then the answer).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "ui/menu_answer.hpp"

namespace {

// The casts matter: isspace is undefined for negative char values, which arbitrary input bytes can
// produce.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Empty text is not a number, so a blank answer has to come back as kNotANumber.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Compares decimal digit strings by value, whatever their length (no overflow possible).
int compare_decimal(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // Without leading zeros the longer string is the larger number: "007" becomes "7" and sorts
    // below "12". At equal length, text order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t raw_count = 0;
    // Input shorter than eight bytes fills only part of raw_count, leaves the rest zero and gives
    // an empty answer.
    const std::size_t head = size < sizeof raw_count ? size : sizeof raw_count;
    if (head > 0) std::memcpy(&raw_count, data, head);
    // Mostly realistic counts, now and then the largest ones.
    const std::size_t count = (raw_count >> 63) != 0 ? static_cast<std::size_t>(raw_count)
                                                     : static_cast<std::size_t>(raw_count % 1000);
    const std::string_view answer(reinterpret_cast<const char*>(data) + head, size - head);

    const MenuAnswer result = read_menu_answer(answer, count);
    const std::string_view typed = trimmed(answer);
    switch (result.kind) {
        case MenuAnswer::Kind::kLeave:
            // Only a single zero leaves the menu; "00" has to be reported as out of range instead.
            FUZZ_CHECK(typed == "0");
            break;
        case MenuAnswer::Kind::kChoice:
            // Choices count from zero while the user types from one: with five folders, "3" gives
            // choice 2. This check also rules out any choice when count is 0, and keeps the + 1
            // below from wrapping even at the largest count.
            FUZZ_CHECK(result.choice < count);
            FUZZ_CHECK(all_digits(typed));
            FUZZ_CHECK(compare_decimal(typed, std::to_string(result.choice + 1)) == 0);
            break;
        case MenuAnswer::Kind::kOutOfRange:
            // Covers zero written with several digits, such as "00", and numbers above count, such
            // as "6" for five folders. Comparing as text lets answers too long for an integer be
            // checked too.
            FUZZ_CHECK(all_digits(typed) && typed != "0");
            FUZZ_CHECK(compare_decimal(typed, "0") == 0 ||
                       compare_decimal(typed, std::to_string(count)) > 0);
            break;
        case MenuAnswer::Kind::kNotANumber:
            FUZZ_CHECK(!all_digits(typed));
            break;
    }
    return 0;
}
