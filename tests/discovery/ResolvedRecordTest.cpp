// Reading a resolved record as hostile input: what a client offers, and
// every kind of record it leaves out or cleans.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "discovery/ResolvedRecord.h"

using discovery::FoundServer;
using discovery::ReadResolved;
using discovery::ResolvedRecord;

namespace {

// Passes hand-built records to ReadResolved and compares the result with the server that a client
// would offer, or with nullopt where the record is left out. Record fills in sound defaults, so a
// case spells out only the txt or name it varies; cases about address or port build the whole
// record. The outcomes fall into two kinds: an unusable address, port or user count drops the
// record, while a bad name is cleaned or cut and the server is still offered.
constexpr std::array<std::uint8_t, 4> kAddress{10, 77, 0, 1};
// The users=3 here is the 3 expected wherever a case keeps the default txt. The other two entries
// are not required: a record with users=10 alone is still offered.
const std::vector<std::string> kTxt{"txtvers=1", "users=3", "slots=10"};

ResolvedRecord Record(std::vector<std::string> txt = kTxt, std::string name = "Halvern — vm") {
    return {kAddress, 5000, std::move(name), std::move(txt)};
}

// Counts pieces, not bytes: 63 times "Ж" is 126 bytes, which shows that the name limit is one of
// characters.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct Case {
    const char* what;
    ResolvedRecord record;
    // Empty when the record must be left out.
    std::optional<FoundServer> offered;
};

// Prints the description of a failing case in place of the raw record, whose name may hold control
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ReadResolvedRecord : public ::testing::TestWithParam<Case> {};

TEST_P(ReadResolvedRecord, offers_only_what_is_sound) {
    // The 5000 is the port a record must carry, and 10 is the highest user count taken: users=10
    // passes and users=11 does not, although neither of those records has a slots entry.
    EXPECT_EQ(ReadResolved(GetParam().record, 5000, 10), GetParam().offered);
}

// Expected names can be worked out by hand. "Hal\x01vern\x1b[2J\r\n\x7f end" loses its five
// control bytes but keeps the printable "[2J". Each byte that is not valid UTF-8 becomes one
// U+FFFD (EF BF BD), so FF C0 80 gives three of them. Removed marks do not use up the limit:
// twenty of them before 63 letters leave all 63.
INSTANTIATE_TEST_SUITE_P(
    Records, ReadResolvedRecord,
    ::testing::Values(
        Case{"sound", Record(), FoundServer{"10.77.0.1", "Halvern — vm", 3}},
        Case{"every byte of the address", {std::array<std::uint8_t, 4>{192, 168, 255, 0}, 5000, "x", kTxt},
             FoundServer{"192.168.255.0", "x", 3}},
        Case{"IPv6 only", {std::nullopt, 5000, "Halvern — vm", kTxt}, std::nullopt},
        Case{"another port", {kAddress, 5001, "Halvern — vm", kTxt}, std::nullopt},
        Case{"users=abc", Record({"txtvers=1", "users=abc", "slots=10"}), std::nullopt},
        Case{"no users", Record({"txtvers=1", "slots=10"}), std::nullopt},
        Case{"users without a value", Record({"users"}), std::nullopt},
        Case{"users empty", Record({"users="}), std::nullopt},
        Case{"users signed", Record({"users=+1"}), std::nullopt},
        Case{"users negative", Record({"users=-1"}), std::nullopt},
        Case{"users with a blank", Record({"users= 1"}), std::nullopt},
        Case{"users beyond the slots", Record({"users=11"}), std::nullopt},
        Case{"users beyond an int", Record({"users=99999999999999999999"}), std::nullopt},
        Case{"users full", Record({"users=10"}), FoundServer{"10.77.0.1", "Halvern — vm", 10}},
        Case{"key in capitals", Record({"USERS=2"}), FoundServer{"10.77.0.1", "Halvern — vm", 2}},
        Case{"the first of a key counts", Record({"users=2", "users=abc"}), FoundServer{"10.77.0.1", "Halvern — vm", 2}},
        Case{"a key that only begins alike", Record({"usersx=1", "users=4"}), FoundServer{"10.77.0.1", "Halvern — vm", 4}},
        Case{"control bytes in the name", Record(kTxt, "Hal\x01vern\x1b[2J\r\n\x7f end"),
             FoundServer{"10.77.0.1", "Halvern[2J end", 3}},
        Case{"C1 controls in the name", Record(kTxt, "a\xc2\x85z\xc2\x9b"), FoundServer{"10.77.0.1", "az", 3}},
        // Marks nobody sees, each inside a name: bidi override, zero-width
        // space, soft hyphen, byte order mark, line separator.
        Case{"U+202E inside", Record(kTxt, "Hal\u202Eniam — vm"), FoundServer{"10.77.0.1", "Halniam — vm", 3}},
        Case{"U+200B inside", Record(kTxt, "Hal\u200Bvern"), FoundServer{"10.77.0.1", "Halvern", 3}},
        Case{"U+00AD inside", Record(kTxt, "Hal\u00ADvern"), FoundServer{"10.77.0.1", "Halvern", 3}},
        Case{"U+FEFF inside", Record(kTxt, "Hal\uFEFFvern"), FoundServer{"10.77.0.1", "Halvern", 3}},
        Case{"U+2028 inside", Record(kTxt, "Hal\u2028vern"), FoundServer{"10.77.0.1", "Halvern", 3}},
        Case{"every bidi control", Record(kTxt, "a\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069z"),
             FoundServer{"10.77.0.1", "az", 3}},
        // Not controls or format characters, and shown as nothing all the same.
        Case{"fillers and selectors", Record(kTxt, "a\u034F\u115F\u1160\u3164\uFFA0b\uFE00\uFE0F\U000E0100\U000E01EFz"),
             FoundServer{"10.77.0.1", "abz", 3}},
        Case{"letters and marks that show stay",
             Record(kTxt, "Caf\u00E9 e\u0301 \u05E9\u05E8\u05EA \U0001F600 \u00A0x"),
             FoundServer{"10.77.0.1", "Caf\u00E9 e\u0301 \u05E9\u05E8\u05EA \U0001F600 \u00A0x", 3}},
        Case{"bytes that are no UTF-8", Record(kTxt, "a\xff\xc0\x80z\xed\xa0\x80"),
             FoundServer{"10.77.0.1", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 3}},
        Case{"a name cut short in a character", Record(kTxt, "ab\xd0"), FoundServer{"10.77.0.1", "ab\xef\xbf\xbd", 3}},
        Case{"a long name cut to 63 characters", Record(kTxt, Repeat("Ж", 70)),
             FoundServer{"10.77.0.1", Repeat("Ж", 63), 3}},
        Case{"hidden marks do not count toward the 63", Record(kTxt, Repeat("\x01\u200B", 10) + Repeat("y", 63)),
             FoundServer{"10.77.0.1", Repeat("y", 63), 3}}));

}  // namespace

namespace discovery {
// For the expectations above: found servers and their absence print readably.
void PrintTo(const std::optional<FoundServer>& server, std::ostream* out) {
    // This overload sits in discovery because gtest looks it up by argument type: optional belongs
    // to std, but its template argument FoundServer brings this namespace into the search.
    if (server) PrintTo(*server, out);
    else *out << "(left out)";
}
}  // namespace discovery
