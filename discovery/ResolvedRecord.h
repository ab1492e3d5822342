// Reading one resolved DNS-SD record, as hostile input: pure, so that every
// kind of bad record can be tried without a network.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "discovery/Discovery.h"

namespace discovery {

struct ResolvedRecord {
    std::optional<std::array<std::uint8_t, 4>> ipv4;  // none: an address of another family
    std::uint16_t port = 0;
    std::string name;              // instance name as received
    std::vector<std::string> txt;  // the TXT record's strings ("key=value")
};

// The server a record offers, or nothing for a record to ignore: not IPv4,
// another port, or no users=N with N in decimal digits from 0 to `slots`.
// TXT keys are matched without regard to case, the first of a key counts.
// The name loses its control and format characters (Unicode's Cc and Cf:
// bidi controls, zero-width characters, soft hyphens) and line separators,
// bytes that are no UTF-8 become U+FFFD, and it is cut to 63 characters.
std::optional<FoundServer> ReadResolved(const ResolvedRecord& record, std::uint16_t port, int slots);

// The longest instance name DNS-SD carries, in characters here.
inline constexpr std::size_t kNameLimit = 63;

void PrintTo(const FoundServer& server, std::ostream* out);

}  // namespace discovery
