/*
 * Maps an Action to its word with no default case, so compilers can warn about a missed
 * enumerator.
 */
#include "flow/run_request.hpp"

std::string_view action_word(Action action) {
    switch (action) {
        case Action::kApply:
            return "apply";
        case Action::kDestroy:
            return "destroy";
        case Action::kPlanOnly:
            return "plan_only";
        case Action::kNone:
            break;
    }
    return "none";
}
