// The soak's and the benchmark's judge of what a client received: it must
// find every whole text however the stream was cut, and never take a cut,
// mixed or forged one for a whole one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/ChatMessage.h"
#include "testing/load/DeliveryLog.h"
#include "testing/load/Integrity.h"

using chatload::Delivery;
using chatload::DeliveryLog;
using chatload::Integrity;
using chatload::NormalText;

namespace chatload {
// Declared in the namespace of Delivery so that GoogleTest finds it there; sender 1's text 7
// prints as 1#7.
void PrintTo(const Delivery& d, std::ostream* out) { *out << d.sender << "#" << d.number; }
}  // namespace chatload

namespace {

// What one reading of a stream yields, held together so that a single comparison checks both the
// whole texts and the count of damaged ones.
struct Received {
    std::vector<Delivery> deliveries;
    long broken;
    // Compares the vectors element by element, so the order of the deliveries counts as well.
    friend bool operator==(const Received&, const Received&) = default;
    friend void PrintTo(const Received& r, std::ostream* out) {
        *out << "{" << r.deliveries.size() << " whole: ";
        for (const Delivery& d : r.deliveries) *out << d.sender << "#" << d.number << " ";
        *out << "broken " << r.broken << "}";
    }
};

// The stream fed in pieces of `piece` bytes.
Received Read(const std::string& stream, std::size_t piece) {
    DeliveryLog log;
    // The piece must not be 0, or the loop would never advance. At the end substr shortens the
    // last piece to what is left.
    for (std::size_t at = 0; at < stream.size(); at += piece) log.Feed(std::string_view(stream).substr(at, piece));
    // Only now can a text still incomplete be counted as broken; until then its rest might yet
    // arrive.
    log.Finish();
    return {log.Deliveries(), log.Broken()};
}

TEST(DeliveryLog, finds_every_whole_text_however_the_stream_is_cut) {
    const std::string a = NormalText::Compose(0, 0, 29), b = NormalText::Compose(1, 7, 999),
                      c = NormalText::Compose(2, 12345678, 64);
    const std::string notice = chat::ChatText(chat::JoinNotice(NormalText::Name(3)));
    // Notices and a user list stand between the texts; they must be passed over without counting
    // as broken.
    const std::string stream = notice + a + chat::UserList({"Load00", "Load01"}) + b + notice + c + notice;
    const Received expected{{{0, 0}, {1, 7}, {2, 12345678}}, 0};
    // Pieces of 1 byte split everything, 28 is one short of the first text's 29, 1000 is one more
    // than the second's 999, and the last feeds the stream in one go.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{10}, std::size_t{28},
                              std::size_t{1000}, stream.size()})
        EXPECT_EQ(Read(stream, piece), expected) << "fed in pieces of " << piece;
}

TEST(DeliveryLog, tells_cut_mixed_and_altered_texts_from_whole_ones) {
    const std::string a = NormalText::Compose(0, 1, 100), b = NormalText::Compose(1, 2, 100);
    std::string altered = a;
    // One bit flipped in the middle leaves the length as it was, so only a check of the content
    // can notice it.
    altered[50] ^= 1;
    struct Case {
        const char* what;
        std::string stream;
        Received expected;
    };
    // Each case leaves 1#2 whole and counts one broken text. In the last, the 60 bytes of a that
    // follow b must not count as a second one.
    const Case cases[] = {
        {"a text cut by the next", a.substr(0, 60) + b, {{{1, 2}}, 1}},
        {"a header cut by the next", a.substr(0, 20) + b, {{{1, 2}}, 1}},
        {"a byte changed", altered + b, {{{1, 2}}, 1}},
        {"a text cut at the end", b + a.substr(0, 99), {{{1, 2}}, 1}},
        {"one text inside another", a.substr(0, 40) + b + a.substr(40), {{{1, 2}}, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.stream, 7), c.expected) << c.what;
}

TEST(Integrity, counts_what_is_missing_duplicated_forged_and_out_of_order) {
    auto log = [](const std::vector<Delivery>& deliveries) {
        std::string stream;
        for (const Delivery& d : deliveries) stream += NormalText::Compose(d.sender, d.number, 40);
        DeliveryLog out;
        out.Feed(stream);
        return out;
    };
    const std::vector<long> sent = {2, 1};  // sender 0 sent #0 and #1, sender 1 sent #0
    DeliveryLog whole = log({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_TRUE(Integrity::Check({&whole, &whole}, sent).Ok());

    // Each sender's own texts are still in order, so nothing is out of order; only the
    // interleaving differs between the two clients.
    DeliveryLog otherOrder = log({{1, 0}, {0, 0}, {0, 1}});
    Integrity disagree = Integrity::Check({&whole, &otherOrder}, sent);
    EXPECT_FALSE(disagree.sameOrder);
    EXPECT_EQ(disagree.missing + disagree.duplicated + disagree.outOfOrder, 0);

    DeliveryLog faulty = log({{0, 1}, {0, 0}, {0, 0}, {1, 5}});
    // One delivery can count under several faults: the second 0#0 is both a duplicate and out of
    // order.
    Integrity found = Integrity::Check({&faulty}, sent);
    EXPECT_EQ(found.missing, 1);     // 1#0
    EXPECT_EQ(found.duplicated, 1);  // 0#0 twice
    EXPECT_EQ(found.unexpected, 1);  // 1#5 was never sent
    EXPECT_EQ(found.outOfOrder, 2);  // 0#0 after 0#1, and again
    EXPECT_FALSE(found.Ok());
}

}  // namespace
