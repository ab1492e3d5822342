/*
 * Holds each receiver's log against the number of texts each sender sent, and sums the deviations
 * over all receivers into one result that can be printed.
 */
#include "testing/load/Integrity.h"

#include <map>

namespace chatload {

Integrity Integrity::Check(const std::vector<const DeliveryLog*>& receivers, const std::vector<long>& sent) {
    Integrity result;
    long perReceiver = 0;
    for (long count : sent) perReceiver += count;
    for (const DeliveryLog* log : receivers) {
        result.expected += perReceiver;
        result.broken += log->Broken();
        std::vector<std::vector<int>> seen(sent.size());
        for (std::size_t k = 0; k < sent.size(); ++k) seen[k].assign(static_cast<std::size_t>(sent[k]), 0);
        std::vector<long> last(sent.size(), -1);
        for (const Delivery& d : log->Deliveries()) {
            // Has to come before the counting below, which uses both numbers as indexes.
            if (d.sender < 0 || static_cast<std::size_t>(d.sender) >= sent.size() || d.number < 0 ||
                d.number >= sent[static_cast<std::size_t>(d.sender)]) {
                ++result.unexpected;
                continue;
            }
            auto sender = static_cast<std::size_t>(d.sender);
            if (++seen[sender][static_cast<std::size_t>(d.number)] > 1) ++result.duplicated;
            // Gaps are not order errors: 0, 2 passes, while 0, 2, 1 counts once, at the 1. A
            // repeat such as 3, 3 counts both here and as a duplicate.
            if (d.number <= last[sender]) ++result.outOfOrder;
            last[sender] = d.number;
        }
        for (const auto& numbers : seen)
            for (int count : numbers) result.missing += count == 0;
        // Comparing with the first receiver is enough, as equality with it makes all logs equal.
        // Without receivers the loop does not run and the result stays ok.
        result.sameOrder = result.sameOrder && log->Deliveries() == receivers.front()->Deliveries();
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const Integrity& i) {
    return out << (i.Ok() ? "ok" : "BROKEN") << " (" << i.expected << " deliveries expected, " << i.missing
               << " missing, " << i.duplicated << " duplicated, " << i.unexpected << " forged, " << i.broken
               << " not whole, " << i.outOfOrder << " out of order, "
               << (i.sameOrder ? "one order for all" : "receivers disagree on the order") << ")";
}

}  // namespace chatload
