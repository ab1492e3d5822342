// Strict UTF-8: text from outside (a record found on the network) read code
// point by code point, where a byte that starts no well-formed sequence must
// not swallow the bytes after it.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One code point from text[i], advancing i; a byte that starts no well-formed
// sequence (overlong, surrogate, beyond U+10FFFF, cut short) gives U+FFFD and
// is passed alone.
char32_t NextCodePoint(std::string_view text, std::size_t& i);

// Appends the code point's bytes.
void Append(std::string& out, char32_t cp);

}  // namespace utf8
