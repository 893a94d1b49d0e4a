#include "pipeline/text_diff.hpp"

#include <algorithm>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct Edit {
    char kind;             // ' ', '-', '+'
    std::size_t old_line;  // 0-based, of the old text (for ' ' and '-')
    std::size_t new_line;  // 0-based, of the new text (for ' ' and '+')
};

// Above this many cells the middle is shown as one block: a diff must not cost gigabytes.
constexpr std::size_t kMostCells = 4'000'000;

std::vector<Edit> edits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::vector<Edit> result;
    for (std::size_t i = 0; i < head; ++i) result.push_back({' ', i, i});
    const std::size_t n = a.size() - head - tail;
    const std::size_t m = b.size() - head - tail;
    if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMostCells) {
        // common[i][j]: the longest common subsequence of a's middle from i and b's from j.
        std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1));
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                common[i][j] = a[head + i] == b[head + j]
                                   ? common[i + 1][j + 1] + 1
                                   : std::max(common[i + 1][j], common[i][j + 1]);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                result.push_back({' ', head + i++, head + j++});
            } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
                result.push_back({'-', head + i++, head + j});  // removals first, as diff -u
            } else {
                result.push_back({'+', head + i, head + j++});
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) result.push_back({'-', head + i, head});
        for (std::size_t j = 0; j < m; ++j) result.push_back({'+', head + n, head + j});
    }
    for (std::size_t k = 0; k < tail; ++k)
        result.push_back({' ', a.size() - tail + k, b.size() - tail + k});
    return result;
}

std::string range(std::size_t start, std::size_t count) {
    // A hunk that holds no line of one side names the line before it.
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(const std::string& old_text, const std::string& new_text,
                         const std::string& old_label, const std::string& new_label) {
    if (old_text == new_text) return {};
    const std::vector<std::string> a = lines_of(old_text);
    const std::vector<std::string> b = lines_of(new_text);
    const std::vector<Edit> all = edits(a, b);
    constexpr std::size_t kContext = 3;
    std::string diff = "--- " + old_label + "\n+++ " + new_label + "\n";
    std::size_t k = 0;
    while (k < all.size()) {
        if (all[k].kind == ' ') {
            ++k;
            continue;
        }
        // A hunk: from kContext lines before this change to kContext lines after the last
        // change that lies within 2 * kContext unchanged lines of the one before it.
        const std::size_t first = k >= kContext ? k - kContext : 0;
        std::size_t last = k;
        std::size_t scan = k;
        while (scan < all.size()) {
            if (all[scan].kind != ' ') {
                last = scan;
                ++scan;
                continue;
            }
            std::size_t run = scan;
            while (run < all.size() && all[run].kind == ' ') ++run;
            if (run == all.size() || run - scan > 2 * kContext) break;
            scan = run;
        }
        const std::size_t end = std::min(all.size(), last + 1 + kContext);
        std::size_t old_count = 0;
        std::size_t new_count = 0;
        for (std::size_t e = first; e < end; ++e) {
            if (all[e].kind != '+') ++old_count;
            if (all[e].kind != '-') ++new_count;
        }
        diff += "@@ -" + range(all[first].old_line, old_count) + " +" +
                range(all[first].new_line, new_count) + " @@\n";
        for (std::size_t e = first; e < end; ++e) {
            const std::string& line = all[e].kind == '+' ? b[all[e].new_line] : a[all[e].old_line];
            diff += all[e].kind + line + "\n";
        }
        k = end;
    }
    return diff;
}
