/*
 * Compares Windows-1251 texts without regard to case and converts whole texts to and from UTF-8,
 * one character at a time through the header's constexpr functions.
 */
#include "protocol/Cp1251.h"

#include <array>

namespace cp1251 {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Computed at compile time, since LowerCase searches kHighHalf for each Cyrillic capital.
    // Lookups go through unsigned char because a plain char may be negative from 0x80 up.
    static constexpr auto kLower = [] {
        std::array<char, 256> table{};
        for (int b = 0; b < 256; ++b) table[b] = LowerCase(static_cast<char>(b));
        return table;
    }();
    auto lower = [](char c) { return kLower[static_cast<unsigned char>(c)]; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // NextCodePoint advances i itself. Malformed input becomes U+FFFD, which the code page lacks,
    // and so ends up as '?'.
    for (std::size_t i = 0; i < utf8.size();) out += FromUnicode(NextCodePoint(utf8, i));
    return out;
}

std::string ToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (unsigned char byte : ansi) {
        char32_t cp = ToUnicode(byte);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // The euro sign, byte 0x88, is U+20AC and becomes E2 82 AC; no table entry needs four
            // bytes.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace cp1251
