#include "changes/digest_id.hpp"

#include <algorithm>

#include "text/visible_text.hpp"

namespace changes {

std::string run_digest_id(std::string_view action, std::string_view workspace,
                          std::vector<DigestEntry> folders) {
    std::sort(folders.begin(), folders.end(),
              [](const DigestEntry& a, const DigestEntry& b) { return a.folder < b.folder; });
    // visible_text escapes tabs, line breaks and backslashes, so each field ends where it
    // seems to and no two runs share a text.
    std::string text =
        "tfrunner digest 1\n" + visible_text(action) + "\n" + visible_text(workspace) + "\n";
    for (const DigestEntry& entry : folders) {
        text += visible_text(entry.folder) + "\t" +
                (entry.fingerprint ? entry.fingerprint->hex() : std::string("none")) + "\n";
    }
    return sha256_text(text);
}

}  // namespace changes
