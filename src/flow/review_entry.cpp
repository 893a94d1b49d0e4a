/*
 * Sums up a change set for review: 2 deletes and 1 replace give 3 deletions.
 */
#include "flow/review_entry.hpp"

ReviewedChanges reviewed_changes(const changes::ChangeSet& set) {
    return {.has_changes = set.applyable,
            .deletions = set.counts.delete_ + set.counts.replace,
            .only_creates = set.applyable && set.prior_resources == 0,
            .set = set};
}
