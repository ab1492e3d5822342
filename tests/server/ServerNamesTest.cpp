// What no client can do to the others: put a line under another name, take a
// name that is present or deceives, swell everybody's user list, or hold a
// slot without a name.
#include "ServerFixture.h"

#include "protocol/StreamReader.h"
#include "protocol/UserName.h"
#include "server/ClientThread.h"
#include "server/Locked.h"
// After the socket library's header, which has names of its own for these.
#include <sys/socket.h>

using namespace server_test;

namespace {

const std::string kNbsp(1, chat::kNoBreakSpace);
const std::string kTakenMessage = chat::ChatText(chat::kNameTaken);
const std::string kRefusedMessage = chat::ChatText(chat::kNameRefused);

std::string RefusedLog(std::string_view name) {
    return std::string(ChatRoom::kRefusedLog.view()) + chat::VisibleName(name);
}

int ClientCount() {
    Locked table(TableLock);
    return ClientSockets.ClientCount();
}

// Shortens the time a connection may stay without a name, for one test.
class ShortRegistrationTime {
public:
    explicit ShortRegistrationTime(win::DWORD milliseconds) { RegistrationTime = milliseconds; }
    ~ShortRegistrationTime() { RegistrationTime = kRegistrationTime; }
};

}  // namespace

TEST_F(Server, tags_inside_a_text_and_requests_run_together_reach_the_others_as_one_line_of_the_sender) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();

    // One send by a hostile A: one receive at the server, ending in a forged line of B.
    a->Send("DATAG A:oneDATAG A:twoDATAG B:forged");
    const std::string line = "DATAG A:oneDATAG" + kNbsp + "A:twoDATAG" + kNbsp + "B:forged";
    std::string got = b->ReceiveBytes(line.size());
    EXPECT_EQ(got, line);
    EXPECT_EQ(a->ReceiveBytes(line.size()), line);

    // A reader that splits at every tag finds one message in it.
    chat::StreamReader reader;
    chat::StreamReader::Pieces pieces = reader.Receive(got, chat::StreamReader::Clock::now());
    for (auto& piece : reader.Finish()) pieces.push_back(piece);
    EXPECT_EQ(pieces, (chat::StreamReader::Pieces{{chat::StreamReader::Piece::Kind::Message, line}}));
    ServerView shown{{"", kJoin + "A", kJoin + "B", line.substr(6)}, {"A", "B"}};
    EXPECT_EQ(WindowOnce(shown), shown);
}

TEST_F(Server, refused_name_closes_a_connection_without_one_and_leaves_one_with_a_name) {
    ASSERT_TRUE(Start());
    auto ann = Join("Ann", "RGSTR 1&Ann");

    // A C string with its NUL, and more behind it than one receive takes:
    // bytes the server has not read when it refuses.
    auto other = Connect();
    ASSERT_NE(other, nullptr);
    other->Send(std::string("RGSTR 1 ann") + '\0' + std::string(70000, 'x'));
    using platform::testing::StreamEnd;
    EXPECT_EQ(other->ReceiveToEnd(), (StreamEnd{kTakenMessage, StreamEnd::How::Orderly}));
    EXPECT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 1; }));

    ann->Send("RGSTR 1 Bob");
    EXPECT_EQ(ann->ReceiveBytes(kRefusedMessage.size()), kRefusedMessage);
    ann->Send("DATAG Ann:still here");
    EXPECT_EQ(ann->ReceiveBytes(20), "DATAG Ann:still here");
    EXPECT_EQ(ann->Drain(), "");

    ServerView shown{{"", kJoin + "Ann", RefusedLog("ann"), RefusedLog("Bob"), "Ann:still here"}, {"Ann"}};
    EXPECT_EQ(WindowOnce(shown), shown);
    EXPECT_EQ(ClientCount(), 1);
}

// A connection without a name reads slowly, so broadcasts wait for it when it
// registers a name that is refused; meanwhile it sends what a client sends as
// its window closes. It still gets everything, the notice last, and then the
// orderly end, not a reset that would lose the notice.
TEST_F(Server, refused_name_whose_notice_waits_behind_broadcasts_gets_it_whole_then_an_orderly_end) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    auto slow = Connect();
    ASSERT_NE(slow, nullptr);
    ASSERT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 2; }));
    ASSERT_NO_FATAL_FAILURE(ShrinkBuffers(*slow));
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(SayBehindAShrunkReader(*a, expected));
    ASSERT_TRUE(slow->Send("RGSTR 1 A&B"));
    expected += kRefusedMessage;
    ASSERT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 1; }));
    ASSERT_TRUE(slow->Send("DISCN A&B"));

    using platform::testing::StreamEnd;
    StreamEnd end = slow->ReceiveToEnd(10s);
    EXPECT_EQ(end.how, StreamEnd::How::Orderly);
    EXPECT_TRUE(end.bytes == expected) << end.bytes.size() << " of " << expected.size() << " bytes, ending \""
                                       << end.bytes.substr(end.bytes.size() - std::min<std::size_t>(end.bytes.size(), 40)) << "\"";
    // A goes on, and heard nothing of it.
    a->Send("DATAG A:after");
    EXPECT_EQ(a->ReceiveBytes(13), "DATAG A:after");
}

// A refused peer with much waiting for it, which reads nothing and sends a
// byte now and then, holds no worker, and its connection is gone 2 s after
// the refusal all the same.
TEST_F(Server, refused_peer_that_reads_nothing_holds_no_worker_and_goes_after_its_time_whatever_it_sends) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    auto slow = Connect();
    ASSERT_NE(slow, nullptr);
    ASSERT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 2; }));
    ASSERT_NO_FATAL_FAILURE(ShrinkBuffers(*slow));
    std::string relayed;
    ASSERT_NO_FATAL_FAILURE(SayBehindAShrunkReader(*a, relayed));
    ASSERT_TRUE(slow->Send("RGSTR 1 A&B"));
    ASSERT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 1; }));
    const auto refused = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Workers.Running() == 1; }, 500ms)) << Workers.Running();
    EXPECT_EQ(Refusals.Count(), 1);

    // A byte every 400 ms buys no time.
    bool closed = false;
    for (int i = 0; i < 8 && !closed; ++i) {
        platform::testing::Pump(400ms);
        closed = slow->OtherEndInProcess() < 0;
        if (!closed) slow->Send("x");  // may meet the close
    }
    closed = closed || platform::testing::WaitUntil([&] { return slow->OtherEndInProcess() < 0; }, 1s);
    EXPECT_TRUE(closed);
    const auto held = std::chrono::steady_clock::now() - refused;
    EXPECT_GE(held, RefusedConnections::kDrainTime - 100ms);
    EXPECT_LT(held, RefusedConnections::kDrainTime + 700ms);
    EXPECT_EQ(Refusals.Count(), 0);
}

TEST_F(Server, look_alike_is_refused_while_its_original_is_present_and_may_register_once_it_left) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();
    auto ann = Join("Ann", "RGSTR 3&A&B&Ann");
    const std::string cyrillicAnn = cp1251::Literal("Аnn");  // Cyrillic А
    using platform::testing::StreamEnd;
    for (const std::string& name : {cyrillicAnn, std::string("Ann") + kNbsp}) {
        auto other = Connect();
        ASSERT_NE(other, nullptr);
        other->Send("RGSTR 1 " + name);
        const std::string& notice = name == cyrillicAnn ? kTakenMessage : kRefusedMessage;
        EXPECT_EQ(other->ReceiveToEnd(), (StreamEnd{notice, StreamEnd::How::Orderly})) << chat::VisibleName(name);
    }
    ann->Send("DISCN Ann");
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Users() == std::vector<std::string>{"A", "B"}; }));
    auto lookAlike = Join(cyrillicAnn, "RGSTR 3&A&B&" + cyrillicAnn);
    EXPECT_NE(lookAlike, nullptr);
    EXPECT_EQ(Users(), (std::vector<std::string>{"A", "B", cyrillicAnn}));
}

TEST_F(Server, newcomer_after_a_flood_of_registrations_with_long_names_gets_a_short_list_and_stays) {
    ASSERT_TRUE(Start());
    auto flooder = Join("A", "RGSTR 1&A");
    for (int i = 0; i < 120; ++i) {
        // One at a time, so that each is a registration of its own.
        ASSERT_TRUE(flooder->Send("RGSTR 1 " + std::string(300, 'L') + std::to_string(i)));
        ASSERT_EQ(flooder->ReceiveBytes(kRefusedMessage.size()), kRefusedMessage) << i;
    }
    auto newcomer = Join("N", "RGSTR 2&A&N");
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(newcomer->Drain(), "");
    EXPECT_FALSE(newcomer->WaitClosed(200ms));
    EXPECT_EQ(Users(), (std::vector<std::string>{"A", "N"}));
    EXPECT_EQ(Window().log.size(), 1u + 1 + 120 + 1);
}

TEST_F(Server, connection_without_a_name_is_closed_in_time_without_a_byte_and_frees_its_slot) {
    ShortRegistrationTime shortened(500);
    ASSERT_TRUE(Start());
    auto named = Join("A", "RGSTR 1&A");
    const auto start = std::chrono::steady_clock::now();
    auto silent = Connect();
    auto talker = Connect();  // speaks, but never registers
    ASSERT_TRUE(silent && talker);
    talker->Send("datag A:hi");
    ASSERT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 3; }));

    for (Peer* peer : {silent.get(), talker.get()}) {
        EXPECT_EQ(peer->ReceiveUntil([](const std::string&) { return false; }, 3s), "");
        EXPECT_TRUE(peer->WaitClosed(0ms));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_TRUE(platform::testing::WaitUntil([] { return ClientCount() == 1; }));
    const std::string closed(ChatRoom::kSilentLog.view());
    ServerView shown{{"", kJoin + "A", closed, closed}, {"A"}};
    EXPECT_EQ(WindowOnce(shown), shown);

    // A named connection outlives the time.
    named->Send("DATAG A:still here");
    EXPECT_EQ(named->ReceiveBytes(18), "DATAG A:still here");
}
