// The chat texts of the well-behaved clients of a load run. Each names its
// sender, its number and its size, and its bytes follow from those three, so
// a receiver can tell a whole text from a cut, mixed or forged one.
//
//   "DATAG " name ":#" number(8) "#" size(4) "#" filler "$"     size = all of it
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chatload {

struct Delivery {
    int sender = 0;
    long number = 0;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

class NormalText {
public:
    static constexpr std::string_view kMarker = "DATAG Load";
    static constexpr std::size_t kHeaderSize = 28;  // up to and with the third "#"
    static constexpr std::size_t kMinSize = kHeaderSize + 1;
    static constexpr std::size_t kMaxSize = 999;

    static std::string Name(int sender);  // "Load07"
    static std::string Compose(int sender, long number, std::size_t size);

    // The sender, number and size that a header at the start of `text`
    // claims; false if it is not a header.
    static bool ReadHeader(std::string_view text, Delivery& delivery, std::size_t& size);
};

}  // namespace chatload
