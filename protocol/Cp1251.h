// Windows-1251, the 8-bit code page of every text in this system: on the
// wire, in the programs' own literals and at the window controls' boundary.
//
// Source files are UTF-8; `cp1251::Literal("Сервер")` turns a UTF-8 literal
// into its Windows-1251 bytes at compile time, so the code can show the
// Cyrillic it means while the program holds the bytes a peer expects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cp1251 {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
inline constexpr char32_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The code point of one byte; 0x98 has none and reads as U+FFFD.
constexpr char32_t ToUnicode(unsigned char byte) {
    if (byte < 0x80) return byte;
    char32_t cp = kHighHalf[byte - 0x80];
    return cp != 0 ? cp : 0xFFFD;
}

// Whether a byte shows as a character: neither a control character (below
// 0x20, DEL), nor the code page's one format character (the soft hyphen,
// 0xAD), nor unassigned (0x98). The no-break space shows, as a blank.
constexpr bool IsShown(unsigned char byte) {
    char32_t cp = ToUnicode(byte);
    bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    return !control && cp != 0x00AD && cp != 0xFFFD;
}

// The byte of one code point; what the code page lacks becomes '?'.
constexpr char FromUnicode(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] == cp && cp != 0) return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed input gives U+FFFD.
constexpr char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

// The small letter of a byte, as a case-blind comparison of texts wants it:
// Latin and Cyrillic capitals (Ё, Ђ, Є, Ґ ... included) become small.
constexpr char LowerCase(char byte) {
    char32_t cp = ToUnicode(static_cast<unsigned char>(byte)), lower = cp;
    if (cp >= 'A' && cp <= 'Z') lower = cp + 0x20;
    else if (cp >= 0x0400 && cp <= 0x040F) lower = cp + 0x50;
    else if (cp >= 0x0410 && cp <= 0x042F) lower = cp + 0x20;
    else if (cp == 0x0490) lower = 0x0491;
    return lower == cp ? byte : FromUnicode(lower);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b);

std::string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::string_view ansi);

// A Windows-1251 text made at compile time; NUL-terminated, so it also serves
// where a C string is wanted.
template <std::size_t N>
struct Text {
    char bytes[N]{};
    std::size_t size = 0;

    constexpr std::string_view view() const { return {bytes, size}; }
    constexpr const char* c_str() const { return bytes; }
    constexpr operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
};

template <std::size_t N>
consteval Text<N> Literal(const char (&utf8)[N]) {
    Text<N> out;
    std::string_view in(utf8, N - 1);
    for (std::size_t i = 0; i < in.size();) out.bytes[out.size++] = FromUnicode(NextCodePoint(in, i));
    return out;
}

}  // namespace cp1251
