#pragma once

#include <cstddef>
#include <optional>
#include <queue>
#include <vector>

// The state of one run's order, as the scheduler works through it: which entries of the
// selection are ready, how many prerequisites each still waits for, and which ended entry
// keeps it back. Each entry is taken once and ended once; ending one costs its direct
// dependants, so a whole run is linear in the graph. Pure: no processes, no output.
class Plan {
  public:
    // `waits_for[e]`: the entries entry e waits for (each must succeed before e starts);
    // `order`: every entry once, in the order the run takes ready entries. `dependants_first`:
    // an entry waits for the entries that need it (destroy), not for those it needs.
    Plan(const std::vector<std::vector<std::size_t>>& waits_for,
         const std::vector<std::size_t>& order, bool dependants_first = false);

    // The first ready entry in run order: all it waits for has ended. Nothing when none is.
    std::optional<std::size_t> next() const;
    // Takes `next()` out of the ready set, to start it or to keep it back.
    void take();
    // The waited-for entry whose end without success keeps `entry` back (the first to end
    // so); nothing when all it waited for succeeded.
    std::optional<std::size_t> blocker(std::size_t entry) const { return blocker_[entry]; }
    // A taken entry ended (kept back counts as not succeeded): its dependants' counts go down.
    void finish(std::size_t entry, bool succeeded);

    bool dependants_first() const { return dependants_first_; }
    std::size_t size() const { return rank_.size(); }
    // Entries taken and not yet finished.
    std::size_t under_way() const { return under_way_; }
    // Every entry finished.
    bool done() const { return finished_ == rank_.size(); }

  private:
    std::vector<std::size_t> rank_;      // each entry's place in run order
    std::vector<std::size_t> entry_at_;  // run order: the entry at each place
    std::vector<std::size_t> unmet_;     // prerequisites not yet ended
    std::vector<std::vector<std::size_t>> dependants_;
    std::vector<std::optional<std::size_t>> blocker_;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready_;  // ranks
    bool dependants_first_;
    std::size_t under_way_ = 0;
    std::size_t finished_ = 0;
};
