#pragma once

#include <cstddef>
#include <string>

#include "changes/change_digest.hpp"

namespace changes {

// A pull-request comment or job summary holds at most this many characters.
inline constexpr std::size_t kMarkdownLimit = 65536;

// The digest as GitHub-flavoured Markdown: the totals in a table, every delete and replace
// first, then each folder with changes (or group of identical ones) in a <details> block
// whose <summary> names it, then the folders without changes, failed and not planned.
// Shorter than `limit` characters: the longest lists are shortened first, and what was left
// out is said. Names, addresses and errors are escaped for Markdown; no value appears.
std::string markdown_digest(const Digest& digest, std::size_t limit = kMarkdownLimit);

// The totals as GitLab's terraform report reads them: {"create":N,"update":N,"delete":N},
// a replace counted once in create and once in delete.
std::string gitlab_report(const Digest& digest);

}  // namespace changes
