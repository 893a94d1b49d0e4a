/*
 * Counts down what each entry still waits for and offers the entries at zero in run order. The
 * ready queue holds ranks, not entries, so its top is the earliest place. Call `take` before
 * `finish`, which releases the dependants.
 */
#include "flow/plan.hpp"

#include <functional>
#include <stdexcept>

Plan::Plan(const std::vector<std::vector<std::size_t>>& waits_for,
           const std::vector<std::size_t>& order, bool dependants_first)
    : rank_(waits_for.size()),
      entry_at_(order),
      unmet_(waits_for.size()),
      dependants_(waits_for.size()),
      blocker_(waits_for.size()),
      dependants_first_(dependants_first) {
    if (order.size() != waits_for.size()) throw std::invalid_argument("order lacks entries");
    // Inverts `order`: {2, 0, 1} gives entry 2 rank 0, entry 0 rank 1.
    for (std::size_t place = 0; place < order.size(); ++place) rank_[order[place]] = place;
    for (std::size_t e = 0; e < waits_for.size(); ++e) {
        unmet_[e] = waits_for[e].size();
        for (const std::size_t waited : waits_for[e]) dependants_[waited].push_back(e);
        if (unmet_[e] == 0) ready_.push(rank_[e]);
    }
}

std::optional<std::size_t> Plan::next() const {
    if (ready_.empty()) return std::nullopt;
    return entry_at_[ready_.top()];
}

void Plan::take() {
    if (ready_.empty()) throw std::logic_error("no ready entry to take");
    ready_.pop();
    ++under_way_;
}

void Plan::finish(std::size_t entry, bool succeeded) {
    --under_way_;
    ++finished_;
    for (const std::size_t dependant : dependants_[entry]) {
        // A failure also lowers the count, so a blocked dependant still becomes ready and can be
        // ended in turn.
        if (!succeeded && !blocker_[dependant]) blocker_[dependant] = entry;
        if (--unmet_[dependant] == 0) ready_.push(rank_[dependant]);
    }
}
