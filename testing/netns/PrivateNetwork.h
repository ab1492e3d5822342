// A private network namespace for a whole test process, so that a test can
// make a peer vanish with nftables without touching the machine's own
// network, and run from plain ctest beside tests that use port 5000. Link
// `chat_private_network`: its main() enters the namespace (root only)
// before any thread starts, brings its loopback up and runs the tests.
#pragma once

#include <string>

namespace platform::testing {

// True when main() entered the namespace; otherwise the reason it could not.
bool InPrivateNetwork();
const std::string& PrivateNetworkFailure();

// Every packet to or from local TCP port `port` is dropped from now on, both
// ways, as if the host behind it had been unplugged (nftables). False with
// the reason in `failure` when nft cannot do it.
bool DropPort(unsigned short port, std::string& failure);

}  // namespace platform::testing
