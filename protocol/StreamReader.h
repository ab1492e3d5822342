// A client's reading of what the server sends, taken as a stream: every tag
// begins a message wherever it stands, and receives do not mark boundaries.
//
//   bytes before the first tag of a receive   continue the held message, or
//                                              are ignored when none is held
//   a message is complete                      at the next tag, after
//                                              kQuietTime without a byte, or
//                                              when the connection ends
//   a message reaching kMessageLimit bytes     is complete at once; its rest
//                                              is ignored up to the next tag
//
// The reader is told the time; its caller owns the timer and asks Due() when
// to call Expire(). Every byte handed in comes back out exactly once, in
// order, as part of a message or of an ignored piece.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat {

class StreamReader {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kQuietTime = std::chrono::milliseconds(50);
    static constexpr std::size_t kMessageLimit = 64 * 1024;

    struct Piece {
        enum class Kind { Message, Ignored };
        Kind kind = Kind::Message;
        std::string bytes;

        friend bool operator==(const Piece&, const Piece&) = default;
    };
    using Pieces = std::vector<Piece>;

    // messageLimit other than kMessageLimit is for tests that need a small one.
    explicit StreamReader(std::size_t messageLimit = kMessageLimit);

    // The bytes of one receive, which arrived at `now`; returns what they complete.
    Pieces Receive(std::string_view bytes, Clock::time_point now);

    // When the held bytes are complete by quiet time; nothing when none are held.
    std::optional<Clock::time_point> Due() const;

    // Completes the held bytes if `now` is at or past Due(); otherwise returns nothing.
    Pieces Expire(Clock::time_point now);

    // The connection ended: completes whatever is held, and the reader starts afresh.
    Pieces Finish();

private:
    void Append(std::string_view bytes, Pieces& out);
    void Complete(Pieces& out);
    static void Emit(Piece::Kind kind, std::string_view bytes, Pieces& out);

    std::size_t limit_;
    std::optional<std::string> held_;  // the message so far, from its tag on
    std::string tail_;                 // trailing bytes that may begin a tag
    Clock::time_point last_{};         // when the latest byte arrived
};

}  // namespace chat
