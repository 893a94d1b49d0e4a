#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>

// `path` made absolute, with its links followed as far as it exists and `.` and `..` taken
// out, as std::filesystem::weakly_canonical gives it: two spellings of one file compare
// equal. Only a component that is a link is read as one (no readlink on what is not a link).
std::string resolved_path(const std::string& path);

// While one lives, resolved_path (on any thread) remembers the directories it found to be no
// links, so that the many paths of one read below the same directories ask the file system
// only about their own last parts. The directories must not change meanwhile: one lives for
// one read of the clone's folders, and one at a time in the process.
class ResolvedPathMemory {
  public:
    ResolvedPathMemory();
    ~ResolvedPathMemory();
    ResolvedPathMemory(const ResolvedPathMemory&) = delete;
    ResolvedPathMemory& operator=(const ResolvedPathMemory&) = delete;

    bool known_directory(const std::string& path) const {
        const std::shared_lock held(lock_);
        return directories_.count(path) > 0;
    }
    void add_directory(const std::string& path) {
        const std::unique_lock held(lock_);
        directories_.insert(path);
    }

  private:
    mutable std::shared_mutex lock_;
    std::unordered_set<std::string> directories_;
    ResolvedPathMemory* outer_;
};
