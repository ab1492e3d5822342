// A client's stream reader, fed receives and time steps that the input chooses.
//
// Input: one byte for the message limit, then steps. A step's first byte c
// advances the clock by (c >> 3) * 4 ms and, by c & 7, either calls Expire
// (0), receives 1 to 6 bytes (1-6) or receives next-byte + 1 bytes (7).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/ChatMessage.h"
#include "protocol/StreamReader.h"

namespace {

using Reader = chat::StreamReader;
using Piece = Reader::Piece;
using Pieces = Reader::Pieces;

void Collect(const Pieces& pieces, std::size_t limit, Pieces& all) {
    for (const Piece& piece : pieces) {
        FUZZ_CHECK(!piece.bytes.empty());
        if (piece.kind == Piece::Kind::Message) {
            FUZZ_CHECK(chat::FindTag(piece.bytes) == 0);
            FUZZ_CHECK(chat::FindTag(piece.bytes, 1) == std::string::npos);
            FUZZ_CHECK(piece.bytes.size() <= limit);
        }
        // Runs of ignored bytes may come in several calls: join them.
        if (piece.kind == Piece::Kind::Ignored && !all.empty() && all.back().kind == Piece::Kind::Ignored)
            all.back().bytes += piece.bytes;
        else
            all.push_back(piece);
    }
}

std::string Joined(const Pieces& pieces) {
    std::string out;
    for (const Piece& piece : pieces) out += piece.bytes;
    return out;
}

// The whole stream split at every tag at once, without receives or time.
Pieces Reference(std::string_view text, std::size_t limit) {
    Pieces out;
    auto ignore = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        if (!out.empty() && out.back().kind == Piece::Kind::Ignored)
            out.back().bytes += bytes;
        else
            out.push_back({Piece::Kind::Ignored, std::string(bytes)});
    };
    std::size_t at = chat::FindTag(text);
    ignore(text.substr(0, at));
    while (at != std::string_view::npos) {
        std::size_t next = chat::FindTag(text, at + chat::kTagSize);
        std::string_view message = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        out.push_back({Piece::Kind::Message, std::string(message.substr(0, limit))});
        if (message.size() > limit) ignore(message.substr(limit));
        at = next;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = data[0] < 200 ? chat::kTagSize + data[0] : Reader::kMessageLimit;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The steps: every receive's bytes, with the clock the input drives.
    struct Step {
        int ms;
        bool expire;
        std::string_view bytes;
    };
    std::vector<Step> steps;
    int ms = 0;
    for (std::size_t i = 0; i < input.size();) {
        auto c = static_cast<unsigned char>(input[i++]);
        ms += (c >> 3) * 4;
        std::size_t kind = c & 7, length = kind;
        if (kind == 7) length = i < input.size() ? static_cast<unsigned char>(input[i++]) + 1u : 0;
        std::string_view bytes = input.substr(std::min(i, input.size()), length);
        i += bytes.size();
        steps.push_back({ms, kind == 0, bytes});
    }

    const Reader::Clock::time_point start{};
    auto at = [&](int t) { return start + std::chrono::milliseconds(t); };
    std::string fed;

    // With time: whatever the cuts, every byte comes out once, in order.
    Reader timed(limit);
    Pieces all;
    for (const Step& step : steps) {
        if (step.expire) {
            auto due = timed.Due();
            Pieces out = timed.Expire(at(step.ms));
            FUZZ_CHECK(out.empty() || (due && at(step.ms) >= *due));
            if (due && at(step.ms) >= *due) FUZZ_CHECK(!timed.Due());
            Collect(out, limit, all);
            continue;
        }
        fed += step.bytes;
        Collect(timed.Receive(step.bytes, at(step.ms)), limit, all);
        auto due = timed.Due();
        FUZZ_CHECK(!due || step.bytes.empty() || *due == at(step.ms) + Reader::kQuietTime);
    }
    Collect(timed.Finish(), limit, all);
    FUZZ_CHECK(!timed.Due());
    FUZZ_CHECK(Joined(all) == fed);

    // Without quiet time: the receives do not matter, only the tags do.
    Reader untimed(limit);
    Pieces whole;
    for (const Step& step : steps)
        if (!step.expire) Collect(untimed.Receive(step.bytes, at(0)), limit, whole);
    Collect(untimed.Finish(), limit, whole);
    FUZZ_CHECK(whole == Reference(fed, limit));
    return 0;
}
