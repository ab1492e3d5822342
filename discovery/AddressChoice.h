// What the address box offers by itself, as plain logic: the network only
// suggests, and anyone on it may announce a server. While every server seen
// since the login view opened is one and the same, an untouched box shows its
// address; once a second has been seen, the box shows what it showed at start
// until the user chooses, whatever comes or goes after.
//
// One server is one address: the box shows nothing else (the port is the
// chat's own, records on others are never offered). A server that announces
// again, under another name or with another number of users, stays the same
// server; two records of one address are one server.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "discovery/Discovery.h"

namespace discovery {

class AddressChoice {
public:
    explicit AddressChoice(std::string startText) : start_(std::move(startText)) {}

    // The servers offered now (Browser::Servers()).
    void Offer(const std::vector<FoundServer>& now);

    // The text of a box the user has not touched: the one server's address,
    // or the start text before any server and once two have been seen.
    const std::string& Shown() const;
    // Two servers or more have been seen: the user has to choose.
    bool MustChoose() const { return seen_.size() > 1; }
    // The servers (addresses) offered now.
    std::size_t Offered() const { return offered_; }

private:
    std::string start_;
    std::set<std::string> seen_;
    std::size_t offered_ = 0;
};

}  // namespace discovery
