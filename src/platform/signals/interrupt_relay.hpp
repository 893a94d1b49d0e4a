#pragma once

#include "platform/signals/interrupt.hpp"

namespace platform {

// The interrupts that arrive while children run, counted from the relay's start. Each of the
// first two is handed on for the caller to pass on as its children need: a child in our
// process group got the terminal's Ctrl-C (or hangup) already and needs only one sent to our
// process alone; a child in a group of its own needs one SIGINT for the first, whatever its
// source. From the third interrupt on, the children are ended: they ignore the others.
class InterruptRelay {
  public:
    InterruptRelay() : first_(interrupt_count()), seen_(first_) {}

    // Acts on each interrupt recorded since the last call: pass_on(event) for the first two,
    // end() from the third on.
    template <typename PassOn, typename End>
    void relay(PassOn&& pass_on, End&& end) {
        for (const int now = interrupt_count(); seen_ < now; ++seen_) {
            if (seen_ - first_ + 1 >= kInterruptsBeforeEnd) {
                end();
            } else {
                pass_on(interrupt_event(seen_));
            }
        }
    }

    // Whether any interrupt arrived since the relay's start.
    bool any() const { return interrupt_count() > first_; }

  private:
    static constexpr int kInterruptsBeforeEnd = 3;
    int first_;
    int seen_;
};

}  // namespace platform
