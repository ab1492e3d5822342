// The socket library's header first: the system's headers make macros of its names.
#include "platform/winsock/WinSock.h"

#include "LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform {

// An address held by two interfaces is listed once, at its first place. If the interfaces can't be
// read, the result is empty.
std::vector<std::string> LocalIPv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null pointer here, so that test must come before
        // the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace platform

namespace win {

// The port is printed as given, so it must be in host byte order. Port 8080 with addresses A and B
// ends the line in "port 8080 (A, B)"; with no addresses the brackets are empty.
void ReportListening(u_short port) {
    std::string where;
    for (const std::string& address : platform::LocalIPv4Addresses()) where += (where.empty() ? "" : ", ") + address;
    std::string line = std::string(program_invocation_short_name) + ": listening on port " + std::to_string(port) +
                       " (" + where + ")\n";
    std::fputs(line.c_str(), stdout);
    // Output to a pipe or file is buffered in blocks, so without this the line could stay unseen
    // for long.
    std::fflush(stdout);
}

}  // namespace win
