#pragma once

#include "platform/signals/interrupt.hpp"

namespace platform {

// The interrupts that arrive while children run, counted from the relay's start. The
// operator's Ctrl-C (or a hangup) reached the children through the terminal already; a
// signal sent to our process alone is passed on once. From the third interrupt on, the
// children are ended: they ignore the others.
class InterruptRelay {
  public:
    InterruptRelay() : first_(interrupt_count()), seen_(first_) {}

    // Acts on each interrupt recorded since the last call: pass_on(event) for one sent to our
    // process alone, end() from the third on.
    template <typename PassOn, typename End>
    void relay(PassOn&& pass_on, End&& end) {
        for (const int now = interrupt_count(); seen_ < now; ++seen_) {
            if (seen_ - first_ + 1 >= kInterruptsBeforeEnd) {
                end();
            } else if (const InterruptEvent event = interrupt_event(seen_); event.from_process) {
                pass_on(event);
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
