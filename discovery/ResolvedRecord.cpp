#include "discovery/ResolvedRecord.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ostream>
#include <string_view>

#include "protocol/Utf8.h"

namespace discovery {

namespace {

// What a name must not carry into a list: controls (Cc) and format characters
// (Cf: bidi controls that turn the rest of a line around, zero-width
// characters, soft hyphens, the byte order mark), line and paragraph
// separators, which break a line as a control would, and whatever else
// shows as nothing (Default_Ignorable_Code_Point: the combining grapheme
// joiner, the Hangul fillers, variation selectors).
bool IsHidden(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return true;
        default: return false;
    }
}

std::string CleanName(std::string_view name) {
    std::string clean;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < name.size() && kept < kNameLimit;) {
        char32_t cp = utf8::NextCodePoint(name, i);
        if (IsHidden(cp)) continue;
        utf8::Append(clean, cp);
        ++kept;
    }
    return clean;
}

bool SameKey(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
        return lower(x) == lower(y);
    });
}

// The value of the first string of `key`; none when absent or without "=".
std::optional<std::string_view> Value(const std::vector<std::string>& txt, std::string_view key) {
    for (std::string_view entry : txt) {
        std::string_view name = entry.substr(0, entry.find('='));
        if (!SameKey(name, key)) continue;
        if (name.size() == entry.size()) return std::nullopt;
        return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<int> Count(std::string_view digits, int most) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

}  // namespace

std::optional<FoundServer> ReadResolved(const ResolvedRecord& record, std::uint16_t port, int slots) {
    if (!record.ipv4 || record.port != port) return std::nullopt;
    std::optional<std::string_view> usersText = Value(record.txt, "users");
    if (!usersText) return std::nullopt;
    std::optional<int> users = Count(*usersText, slots);
    if (!users) return std::nullopt;

    const auto& a = *record.ipv4;
    std::string address =
        std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
    return FoundServer{std::move(address), CleanName(record.name), *users};
}

void PrintTo(const FoundServer& server, std::ostream* out) {
    *out << "{" << server.address << ", \"" << server.name << "\", " << server.users << "}";
}

}  // namespace discovery
