/*
 * Builds chat texts whose bytes follow from sender, number and size, and reads those three back
 * from a header. ReadHeader relies on the fixed field widths that Compose prints, so the two must
 * change together.
 */
#include "testing/load/NormalText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/Cp1251.h"

namespace chatload {

namespace {

// Latin and Cyrillic letters: eight-bit bytes must pass unchanged too.
constexpr auto kFiller = cp1251::Literal("abcdefghijklmnopqrstuvwxyz абвгдежзийклмнопрстуфхцчшщъыьэюяЁё ");

// An empty text passes the digit test but fails in from_chars, so it is refused too.
bool Digits(std::string_view text, long& value) {
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
}

}  // namespace

std::string NormalText::Name(int sender) {
    char name[16];
    std::snprintf(name, sizeof name, "Load%02d", sender);
    return name;
}

std::string NormalText::Compose(int sender, long number, std::size_t size) {
    size = std::clamp(size, kMinSize, kMaxSize);
    char header[64];
    std::snprintf(header, sizeof header, "DATAG %s:#%08ld#%04zu#", Name(sender).c_str(), number, size);
    std::string text(header);
    std::string_view filler = kFiller;
    // Sender 2 and number 3 start at 14 + 39 = 53, so neighbouring texts differ in their filler.
    // The loop leaves one byte for the closing "$".
    std::size_t start = static_cast<std::size_t>(sender * 7 + number * 13);
    while (text.size() + 1 < size) text += filler[(start + text.size()) % filler.size()];
    text += '$';
    return text;
}

bool NormalText::ReadHeader(std::string_view text, Delivery& delivery, std::size_t& size) {
    if (text.size() < kHeaderSize || !text.starts_with(kMarker)) return false;
    long sender = 0, number = 0, length = 0;
    if (!Digits(text.substr(10, 2), sender) || text.substr(12, 2) != ":#" || !Digits(text.substr(14, 8), number) ||
        text[22] != '#' || !Digits(text.substr(23, 4), length) || text[27] != '#')
        return false;
    // Both results are written before the size is checked, so use them only after true.
    delivery = {static_cast<int>(sender), number};
    size = static_cast<std::size_t>(length);
    return size >= kMinSize && size <= kMaxSize;
}

}  // namespace chatload
