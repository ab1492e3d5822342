// Where the server is sounder than the plain design: departures without a
// word, names tied to their connections, accepting that never stalls, a full
// table, slow readers and long texts.
#include "ServerFixture.h"

// After the socket library's header, which has names of its own for these.
#include <sys/socket.h>

using namespace server_test;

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

TEST_F(Server, eleventh_connection_is_told_the_server_is_full_and_closed) {
    ASSERT_TRUE(Start());
    std::vector<std::unique_ptr<Peer>> clients;
    std::string list = "RGSTR 0";
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("U" + std::to_string(i));
        std::string all;
        for (const auto& name : names) all += "&" + name;
        clients.push_back(Join(names.back(), "RGSTR " + std::to_string(names.size()) + all));
        ASSERT_NE(clients.back(), nullptr);
    }
    auto eleventh = Connect();
    ASSERT_NE(eleventh, nullptr);
    EXPECT_EQ(eleventh->ReceiveUntil([](const std::string&) { return false; }), "DATAG " + kFull);
    EXPECT_TRUE(eleventh->WaitClosed());
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Window().log.back() == kFull; }));

    // The ten go on.
    clients[0]->Send("DATAG U0:still");
    for (auto& client : clients)
        EXPECT_EQ(client->ReceiveUntil([](const std::string& s) { return s.ends_with("DATAG U0:still"); })
                      .ends_with("DATAG U0:still"),
                  true);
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
    const int served = b->OtherEndInProcess();
    ASSERT_GE(served, 0);
    const int small = 16384;
    ASSERT_EQ(::setsockopt(served, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::setsockopt(b->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);

    std::string expected;  // 180 KB: beyond both small buffers, below the queue's bound
    for (int sent = 0; sent < 200; ++sent) {
        std::string text = "DATAG A:" + std::to_string(sent) + ":" + std::string(900, 'x');
        ASSERT_TRUE(a->Send(text));
        expected += text;
        ASSERT_TRUE(a->ReceiveUntil([&](const std::string& s) { return s.ends_with(text); }).ends_with(text))
            << "A stopped hearing after " << sent;
    }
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
