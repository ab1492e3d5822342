/*
 * Collects server addresses across calls without ever dropping one, and picks the box's text from
 * how many there are.
 */
#include "discovery/AddressChoice.h"

namespace discovery {

void AddressChoice::Offer(const std::vector<FoundServer>& now) {
    std::set<std::string> addresses;
    for (const FoundServer& server : now) addresses.insert(server.address);
    // Counted before the merge, which moves newly seen addresses out of the local set.
    offered_ = addresses.size();
    seen_.merge(addresses);
}

const std::string& AddressChoice::Shown() const { return seen_.size() == 1 ? *seen_.begin() : start_; }

}  // namespace discovery
