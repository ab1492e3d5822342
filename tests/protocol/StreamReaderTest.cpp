/*
 * Drives the stream reader with scripted calls and an artificial clock, then compares the complete
 * history of results. A script is a list of steps, each one call with the pieces it should return
 * and the time at which held bytes should be due afterwards. Some scripts are written by hand and
 * others are generated in loops over burst sizes and cut positions. The test gives each script a
 * fresh reader and computed time points, so nothing waits for real time. Within a script the order
 * matters, because held bytes carry over from step to step.
 */
#include "protocol/StreamReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/ChatMessage.h"

namespace chat {

void PrintTo(const StreamReader::Piece& piece, std::ostream* os) {
    // A 64 KiB message shows as its ends and its size.
    const std::string& b = piece.bytes;
    *os << (piece.kind == StreamReader::Piece::Kind::Message ? "M" : "I") << "(\"";
    // A longer piece has at least 61 bytes, so its two 24-byte ends cannot overlap. The size
    // printed after them tells apart pieces that differ only in length.
    if (b.size() <= 60)
        *os << b;
    else
        *os << b.substr(0, 24) << "\"...\"" << b.substr(b.size() - 24);
    *os << "\", " << b.size() << ")";
}

}  // namespace chat

namespace {

using Reader = chat::StreamReader;
using Piece = Reader::Piece;
using Pieces = Reader::Pieces;
using Kind = Piece::Kind;
using Ms = std::optional<int>;

Piece M(std::string bytes) { return {Kind::Message, std::move(bytes)}; }
// Bytes that belong to no message still come back from the reader, marked as ignored, so the
// scripts can account for them too.
Piece I(std::string bytes) { return {Kind::Ignored, std::move(bytes)}; }

// What one call returns, and when the reader says its held bytes are due.
struct Outcome {
    Pieces out;
    // Compared together with the pieces, so a wrong deadline fails a case even if the right pieces
    // come out.
    Ms due;  // milliseconds from the start, or nothing held

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        *os << "{" << ::testing::PrintToString(o.out) << ", due "
            << (o.due ? std::to_string(*o.due) + " ms" : std::string("none")) << "}";
    }
};

struct Step {
    enum class Call { Receive, Expire, Finish } call;
    int ms = 0;         // the time handed to Receive or Expire
    std::string bytes;  // what a receive brings
    Outcome expected;
};

// While bytes stay held, the due time is that of the latest receive plus 50: a receive at 30 gives
// 80, whatever came before.
Step Receive(int ms, std::string bytes, Pieces out, Ms due) {
    return {Step::Call::Receive, ms, std::move(bytes), {std::move(out), due}};
}
// An early Expire changes nothing: called at 49, it returns no piece and the due time stays 50.
Step Expire(int ms, Pieces out, Ms due) { return {Step::Call::Expire, ms, {}, {std::move(out), due}}; }
// Finish hands out whatever is held, so nothing can be due after it.
Step Finish(Pieces out) { return {Step::Call::Finish, 0, {}, {std::move(out), std::nullopt}}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
};

const std::string kJoin(chat::kJoinNotice.view());
const std::string kLeave(chat::kLeaveNotice.view());

std::vector<Case> Cases() {
    // A held message ends when the next tag is whole, at quiet time, at the size limit or at
    // Finish. In the split tag case, "DATAG aDA" and "TA" return nothing; "G b" completes the
    // second tag at 20, which releases "DATAG a" and holds "DATAG b" until 70. A partial tag is
    // held even without a message before it, since the next receive may complete it.
    std::vector<Case> cases = {
        {"one message, shown after 50 quiet ms, not after 49",
         {Receive(0, "DATAG hi", {}, 50), Expire(49, {}, 50), Expire(50, {M("DATAG hi")}, {})}},
        {"quiet time counts from the latest byte",
         {Receive(0, "DATAG h", {}, 50), Receive(30, "i", {}, 80), Expire(79, {}, 80),
          Expire(80, {M("DATAG hi")}, {})}},
        {"a partial tag at the end also waits for quiet time",
         {Receive(0, "DATAG hiDAT", {}, 50), Receive(40, "X", {}, 90), Expire(90, {M("DATAG hiDATX")}, {})}},
        {"the burst that garbled a client",
         {Receive(0, "DATAG Bob:first lineDATAG " + kJoin + "CidRGSTR 1 CidDATAG Cid:hi",
                  {M("DATAG Bob:first line"), M("DATAG " + kJoin + "Cid"), M("RGSTR 1 Cid")}, 50),
          Finish({M("DATAG Cid:hi")})}},
        {"tags with nothing after them are messages of their own",
         {Receive(0, "DATAG DATAG DISCN ", {M("DATAG "), M("DATAG ")}, 50), Finish({M("DISCN ")})}},
        {"a tag split over three receives",
         {Receive(0, "DATAG aDA", {}, 50), Receive(10, "TA", {}, 60), Receive(20, "G b", {M("DATAG a")}, 70),
          Finish({M("DATAG b")})}},
        {"bytes with nothing held are ignored",
         {Receive(0, "lo world", {I("lo world")}, {}), Receive(5, "tail DATAG x", {I("tail ")}, 55),
          Finish({M("DATAG x")})}},
        {"a piece after quiet time continues nothing",
         {Receive(0, "DATAG hel", {}, 50), Expire(50, {M("DATAG hel")}, {}), Receive(60, "lo", {I("lo")}, {})}},
        {"a partial tag with nothing held is ignored when quiet",
         {Receive(0, "xDA", {I("x")}, 50), Expire(50, {I("DA")}, {})}},
        {"tags in other cases or without their blank are text",
         {Receive(0, "DATAG a datag b Datag c DATAGd RGSTR1 DISCN", {}, 50),
          Finish({M("DATAG a datag b Datag c DATAGd RGSTR1 DISCN")})}},
        {"a lower-case tag alone is ignored", {Receive(0, "datag x", {I("datag x")}, {})}},
        {"the end of the connection shows what is held, partial tag included",
         {Receive(0, "DATAG aDATA", {}, 50), Finish({M("DATAG aDATA")}), Expire(1000, {}, {})}},
        {"nothing held, nothing due", {Expire(1000, {}, {}), Finish({})}},
    };

    // Bursts of 2 to 5 server messages in one receive.
    const std::vector<std::string> burst = {"DATAG Bob:one", "DATAG " + kJoin + "Cid", "RGSTR 3&Ann&Bob&Cid",
                                            "DATAG " + kLeave + "Ann", "DISCN Ann"};
    // Each message but the last is ended by the tag after it. For n = 3 the receive returns the
    // first two, and the third stays held until Finish.
    for (std::size_t n = 2; n <= burst.size(); ++n) {
        std::string all;
        Pieces first;
        for (std::size_t k = 0; k < n; ++k) {
            all += burst[k];
            if (k + 1 < n) first.push_back(M(burst[k]));
        }
        cases.push_back({"burst of " + std::to_string(n), {Receive(0, all, first, 50), Finish({M(burst[n - 1])})}});
    }

    // Two messages cut at every position; a cut inside the second tag holds the
    // first message until the tag is whole.
    const std::string one = "DATAG Ann:hello", two = "DISCN Ann", both = one + two;
    // Starting at 1 and stopping before the full length keeps both receives non-empty, so the
    // second one always moves the due time to 60. The first message has 15 bytes and a tag 6, so
    // the second tag is whole from cut 21 on. At cut 20 the first receive ends in "DISCN" without
    // its blank and returns nothing.
    for (std::size_t cut = 1; cut < both.size(); ++cut) {
        bool secondTagWhole = cut >= one.size() + chat::kTagSize;
        Pieces first, second = {M(one)};
        // The first message is expected from exactly one of the two receives; the swap moves it to
        // the earlier one.
        if (secondTagWhole) std::swap(first, second);
        cases.push_back({"cut at " + std::to_string(cut),
                         {Receive(0, both.substr(0, cut), first, 50), Receive(10, both.substr(cut), second, 60),
                          Finish({M(two)})}});
    }

    // The 64 KiB cut: a full message is complete at once, its rest ignored up
    // to the next tag, in later receives too.
    const std::size_t limit = Reader::kMessageLimit;
    const std::string full = "DATAG " + std::string(limit - chat::kTagSize, 'x');
    // Reaching the limit ends the message without quiet time, so nothing is due. The later "y"
    // cannot continue it and is ignored.
    cases.push_back({"a message of exactly 64 KiB", {Receive(0, full, {M(full)}, {}), Receive(5, "y", {I("y")}, {})}});
    cases.push_back({"a longer message is cut at 64 KiB",
                     {Receive(0, full + "zz", {M(full), I("zz")}, {}), Receive(10, "more", {I("more")}, {}),
                      Receive(20, "moreDATAG next", {I("more")}, 70), Finish({M("DATAG next")})}});
    cases.push_back({"a message reaching 64 KiB in its second receive",
                     {Receive(0, full.substr(0, limit - 3), {}, 50), Receive(10, "xxxyyy", {M(full), I("yyy")}, {})}});
    cases.push_back({"64 KiB less one byte is whole",
                     {Receive(0, full.substr(0, limit - 1), {}, 50), Finish({M(full.substr(0, limit - 1))})}});
    return cases;
}

TEST(StreamReader, splits_a_stream_at_every_tag_and_at_quiet_time) {
    // The hour's offset keeps at(0) distinct from a default-constructed time point.
    const Reader::Clock::time_point start = Reader::Clock::time_point{} + std::chrono::hours(1);
    auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };

    for (const Case& c : Cases()) {
        Reader reader;
        std::vector<Outcome> got, expected;
        for (const Step& step : c.steps) {
            Outcome o;
            switch (step.call) {
                case Step::Call::Receive: o.out = reader.Receive(step.bytes, at(step.ms)); break;
                case Step::Call::Expire: o.out = reader.Expire(at(step.ms)); break;
                case Step::Call::Finish: o.out = reader.Finish(); break;
            }
            if (auto due = reader.Due())
                o.due = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*due - start).count());
            got.push_back(std::move(o));
            expected.push_back(step.expected);
        }
        // Comparing after the loop prints the whole history of a failing script, not just its
        // first wrong step.
        EXPECT_EQ(got, expected) << c.name;
    }
}

}  // namespace
