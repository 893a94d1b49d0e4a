#pragma once
// Log output made comparable: the program's lines begin "2024-03-05 14:07:09,042 - "; tests
// compare what follows ("INFO - message").

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The line without its timestamp, or nothing when the line does not begin with one.
inline std::optional<std::string_view> without_timestamp(std::string_view line) {
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd,ddd - ";
    if (line.size() < kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool fits = kShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                           : line[i] == kShape[i];
        if (!fits) return std::nullopt;
    }
    return line.substr(kShape.size());
}

namespace detail {
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}
}  // namespace detail

// Every line of `captured`, timestamps removed where there are any.
inline std::vector<std::string> log_lines(std::string_view captured) {
    std::vector<std::string> lines;
    for (const std::string_view line : detail::split_lines(captured)) {
        lines.emplace_back(without_timestamp(line).value_or(line));
    }
    return lines;
}

// The log records of `captured`, timestamps removed: a line without a timestamp continues
// the record before it (a message may span lines); text before the first record is dropped.
inline std::vector<std::string> log_records(std::string_view captured) {
    std::vector<std::string> records;
    for (const std::string_view line : detail::split_lines(captured)) {
        if (const auto message = without_timestamp(line)) {
            records.emplace_back(*message);
        } else if (!records.empty()) {
            records.back().append("\n").append(line);
        }
    }
    return records;
}

}  // namespace test_support
