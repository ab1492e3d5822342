// The delivery rules of a load run: every normal client received every
// normal text whole, exactly once, and in the same order as every other.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "testing/load/DeliveryLog.h"

namespace chatload {

struct Integrity {
    long expected = 0;    // texts sent times receivers
    long missing = 0;     // sent, not received by some receiver
    long duplicated = 0;  // received more than once
    long unexpected = 0;  // received, never sent (forged)
    long broken = 0;      // began as a normal text and was not whole
    long outOfOrder = 0;  // a sender's texts not in the order sent
    bool sameOrder = true;  // every receiver saw the one sequence

    bool Ok() const {
        return missing == 0 && duplicated == 0 && unexpected == 0 && broken == 0 && outOfOrder == 0 && sameOrder;
    }
    friend std::ostream& operator<<(std::ostream& out, const Integrity& integrity);

    // `sent[k]` texts numbered 0.. were sent by sender k.
    static Integrity Check(const std::vector<const DeliveryLog*>& receivers, const std::vector<long>& sent);
};

}  // namespace chatload
