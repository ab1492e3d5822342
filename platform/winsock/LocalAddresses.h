#pragma once

#include <string>
#include <vector>

namespace platform {

// This host's IPv4 addresses, dotted decimal, in the order of its interfaces.
std::vector<std::string> LocalIPv4Addresses();

}  // namespace platform
