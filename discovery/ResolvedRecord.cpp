#include "discovery/ResolvedRecord.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ostream>
#include <string_view>

namespace discovery {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from text[i], advancing i; a byte that starts no well-formed
// sequence (overlong, surrogate, beyond U+10FFFF, cut short) gives U+FFFD and
// is passed alone.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) {
        ++i;
        return kReplacement;
    }
    char32_t cp = lead & (0x7F >> (extra + 1));
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a name must not carry into a list: controls (Cc) and format characters
// (Cf: bidi controls that turn the rest of a line around, zero-width
// characters, soft hyphens, the byte order mark), and line and paragraph
// separators, which break a line as a control would.
bool IsHidden(char32_t cp) {
    switch (u_charType(static_cast<UChar32>(cp))) {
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
        char32_t cp = NextCodePoint(name, i);
        if (IsHidden(cp)) continue;
        AppendUtf8(clean, cp);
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
