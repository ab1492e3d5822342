// Where the server is sounder than the plain design: departures without a
// word, names tied to their connections, accepting that never stalls, a full
// table, slow readers and long texts.
#include "ServerFixture.h"

#include <algorithm>

#include "server/Locked.h"
// After the socket library's header, which has names of its own for these.
#include <sys/socket.h>

using namespace server_test;

namespace {

int ClientCount() {
    Locked table(TableLock);
    return ClientSockets.ClientCount();
}

}  // namespace

TEST_F(Server, client_that_vanishes_is_announced_as_gone_and_frees_its_slot) {
    ASSERT_TRUE(Start());
    auto watcher = Join("W", "RGSTR 1&W");
    // Eleven join-and-crash cycles: with ghosts the table would be full by now.
    for (int i = 0; i < 11; ++i) {
        const std::string name = "G" + std::to_string(i);
        auto ghost = Join(name, "RGSTR 2&W&" + name);
        ASSERT_NE(ghost, nullptr);
        if (i % 2)
            ghost->Reset();
        else
            ghost->Close();
        std::string expected = JoinMessage(name) + "RGSTR 1 " + name + LeaveMessage(name) + "DISCN " + name;
        EXPECT_EQ(watcher->ReceiveBytes(expected.size()), expected) << name;
        EXPECT_TRUE(platform::testing::WaitUntil([] { return Users() == std::vector<std::string>{"W"}; }))
            << name;
    }
    auto last = Join("L", "RGSTR 2&W&L");
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(Users(), (std::vector<std::string>{"W", "L"}));
    EXPECT_EQ(Window().log.size(), 1u + 1 + 11 * 2 + 1);
}

TEST_F(Server, nobody_can_write_or_leave_under_another_name) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();

    b->Send("DATAG A:forged");
    EXPECT_EQ(a->Drain(300ms), "");
    EXPECT_EQ(b->Drain(), "");

    // B's departure under A's name removes B, announced as B.
    b->Send("DISCN A");
    EXPECT_EQ(b->ReceiveUntil([](const std::string&) { return false; }), LeaveMessage("B"));
    std::string toA = LeaveMessage("B") + "DISCN B";
    EXPECT_EQ(a->ReceiveBytes(toA.size()), toA);
    ServerView shown{{"", kJoin + "A", kJoin + "B", kLeave + "B"}, {"A"}};
    EXPECT_EQ(WindowOnce(shown), shown);
}

TEST_F(Server, silent_connection_does_not_hold_up_the_next_client) {
    ASSERT_TRUE(Start());
    auto silent = Connect();
    ASSERT_NE(silent, nullptr);
    auto a = Join("A", "RGSTR 1&A");
    // The silent one is connected: it hears the notice, not the registration.
    EXPECT_EQ(silent->ReceiveBytes(JoinMessage("A").size()), JoinMessage("A"));
    EXPECT_EQ(silent->Drain(), "");
}

// Connections turned away register at once, as real clients do: the
// server has not read that when it closes, and a close over unread data
// would be a reset, which a peer on the original platform answers by
// dropping the notice unread.
TEST_F(Server, connections_beyond_ten_read_the_notice_whole_then_an_orderly_end_and_delay_nobody) {
    ASSERT_TRUE(Start());
    std::vector<std::unique_ptr<Peer>> clients;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("U" + std::to_string(i));
        std::string all;
        for (const auto& name : names) all += "&" + name;
        clients.push_back(Join(names.back(), "RGSTR " + std::to_string(names.size()) + all));
        ASSERT_NE(clients.back(), nullptr);
    }
    // Ten in a row, each registering and then holding its end open, so that
    // all ten are being turned away at once. (Each is taken before the next
    // connects: the listen queue holds one.)
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Peer>> turnedAway;
    for (int i = 0; i < 10; ++i) {
        turnedAway.push_back(Connect());
        ASSERT_NE(turnedAway.back(), nullptr);
        ASSERT_TRUE(turnedAway.back()->Send("RGSTR 1 X" + std::to_string(i)));
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return Refusals.Count() == i + 1; }, 1s));
    }

    // The ten present are not kept waiting meanwhile.
    clients[0]->Send("DATAG U0:still");
    for (auto& client : clients)
        EXPECT_TRUE(client->ReceiveUntil([](const std::string& s) { return s.ends_with("DATAG U0:still"); }, 1s)
                        .ends_with("DATAG U0:still"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

    using platform::testing::StreamEnd;
    for (auto& peer : turnedAway)
        EXPECT_EQ(peer->ReceiveToEnd(), (StreamEnd{"DATAG " + kFull, StreamEnd::How::Orderly}));
    // None took a slot; the one that closes goes at once, the others when their time is up.
    {
        Locked table(TableLock);
        EXPECT_EQ(ClientSockets.ClientCount(), 10);
    }
    turnedAway[0]->Close();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Refusals.Count() == 9; }, 1s));
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Refusals.Count() == 0; }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, RefusedConnections::kDrainTime);
    const std::vector<std::string> log = Window().log;
    EXPECT_EQ(std::count(log.begin(), log.end(), kFull), 10);
}

// So that one host cannot fill the descriptor table with refusals.
TEST_F(Server, refusals_beyond_the_bound_get_the_notice_and_an_end_at_once) {
    ASSERT_TRUE(Start());
    std::vector<std::unique_ptr<Peer>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(Connect());
        ASSERT_NE(clients.back(), nullptr);
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return ClientCount() == i + 1; }, 1s));
    }
    std::vector<std::unique_ptr<Peer>> waiting;
    for (int i = 0; i < RefusedConnections::kLingerLimit; ++i) {
        waiting.push_back(Connect());
        ASSERT_NE(waiting.back(), nullptr);
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return Refusals.Count() == i + 1; }, 1s));
    }

    // The next ones get the notice and its end just as well, and the server
    // keeps no descriptor of theirs.
    using platform::testing::StreamEnd;
    const StreamEnd notice{"DATAG " + kFull, StreamEnd::How::Orderly};
    for (int i = 0; i < 3; ++i) {
        auto beyond = Connect();
        ASSERT_NE(beyond, nullptr);
        EXPECT_EQ(beyond->ReceiveToEnd(1s), notice);
        EXPECT_EQ(beyond->OtherEndInProcess(), -1);
        EXPECT_EQ(Refusals.Count(), RefusedConnections::kLingerLimit);
    }
    EXPECT_GE(waiting[1]->OtherEndInProcess(), 0);

    // Once one that waits has gone, the next waits again for its peer's end.
    waiting[0]->Close();
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Refusals.Count() == RefusedConnections::kLingerLimit - 1; }));
    auto next = Connect();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->ReceiveToEnd(1s), notice);
    EXPECT_EQ(Refusals.Count(), RefusedConnections::kLingerLimit);
    EXPECT_GE(next->OtherEndInProcess(), 0);
}

TEST_F(Server, long_chat_text_reaches_everybody_cut_to_one_client_receive) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();

    std::string text = "DATAG A:";
    for (int i = 0; text.size() < 5000; ++i) text += static_cast<char>('a' + i % 26);
    a->Send(text);
    for (Peer* peer : {a.get(), b.get()}) EXPECT_EQ(peer->Drain(500ms), text.substr(0, 1000));
    EXPECT_EQ(Window().log.back(), text.substr(6, 994));
}

// What the reader's socket cannot take waits in its queue; once the reader
// makes room, its worker sends the rest, although nobody sends anything new.
TEST_F(Server, reader_that_falls_behind_gets_everything_once_it_reads) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();
    ASSERT_NO_FATAL_FAILURE(ShrinkBuffers(*b));
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(SayBehindAShrunkReader(*a, expected));
    EXPECT_EQ(b->ReceiveBytes(expected.size()), expected);
    EXPECT_EQ(Users(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Server, reader_that_stops_gets_only_whole_messages_and_is_dropped_while_the_others_go_on) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    auto slow = Connect();
    ASSERT_NE(slow, nullptr);
    slow->Send("RGSTR 1 S");
    std::string expected = JoinMessage("S") + "RGSTR 2&A&S";  // what the slow one should see, in order
    EXPECT_EQ(a->ReceiveBytes(JoinMessage("S").size() + 9), JoinMessage("S") + "RGSTR 1 S");

    // A talks and reads its own copies; the slow one reads nothing.
    const std::string gone = LeaveMessage("S") + "DISCN S";
    bool dropped = false;
    for (int sent = 0; sent < 20000 && !dropped; ++sent) {
        std::string text = "DATAG A:" + std::to_string(sent) + ":" + std::string(900, 'x');
        ASSERT_TRUE(a->Send(text));
        expected += text;
        std::string heard =
            a->ReceiveUntil([&](const std::string& s) { return s.ends_with(text) || s.ends_with(gone); });
        ASSERT_FALSE(heard.empty()) << "A stopped hearing after " << sent;
        dropped = heard.find(gone) != std::string::npos;
    }
    ASSERT_TRUE(dropped);

    // The slow one, reading at last, finds whole messages in order up to its
    // end. It reads at once: the server waits only so long for the rest of a
    // message begun.
    std::string got = slow->ReceiveUntil([](const std::string&) { return false; }, 10s);
    EXPECT_TRUE(slow->WaitClosed());
    ASSERT_LE(got.size(), expected.size());
    EXPECT_EQ(got, expected.substr(0, got.size()));
    EXPECT_TRUE(got.size() == expected.size() || expected.compare(got.size(), 6, "DATAG ") == 0)
        << "cut after " << got.size() << " bytes";
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Users() == std::vector<std::string>{"A"}; }));

    // A goes on.
    a->Send("DATAG A:after");
    EXPECT_TRUE(a->ReceiveUntil([](const std::string& s) { return s.ends_with("DATAG A:after"); })
                    .ends_with("DATAG A:after"));
}

// The log's bound and indentation on the server's own log: a flood cannot
// grow it without end, a cut never leaves an entry's further line at its
// head, and a further line never reads as a line of its own.
TEST_F(Server, log_keeps_its_newest_lines_cut_between_entries_with_further_lines_indented) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();
    vcl::TStrings& log = *Form1->RichEdit1->Lines();
    // Filled to where the first cut falls inside A's three-line text.
    for (int i = log.Count(); i < 1000; ++i) log.Add("before " + std::to_string(i));
    const std::string text = "DATAG A:first\r\nB:second\r\nB:third";
    a->Send(text);
    ASSERT_EQ(b->ReceiveBytes(text.size()), text);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return log.Count() == 1003; }));
    const std::string indents = platform::testing::Indents(*Form1->RichEdit1);
    EXPECT_TRUE(indents.ends_with("|0|2|2|0")) << indents.substr(indents.size() > 9 ? indents.size() - 9 : 0);

    int added = 0;
    do
        log.Add("after " + std::to_string(added++));
    while (log.Count() == 1003 + added);  // until the first cut
    EXPECT_EQ(log.Get(0), "after 0");
    EXPECT_LE(log.Count(), 9000);
}
