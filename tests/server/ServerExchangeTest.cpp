// The normal flow: what every client receives, byte for byte, and what the
// window shows after each step.
#include "ServerFixture.h"

using namespace server_test;

TEST_F(Server, worked_exchange_of_two_clients) {
    ASSERT_TRUE(Start());

    // A registers: its own notice, then the list that ends with its name.
    auto a = Connect();
    ASSERT_NE(a, nullptr);
    a->Send("RGSTR 1 A");
    std::string toA = JoinMessage("A") + "RGSTR 1&A";
    EXPECT_EQ(a->ReceiveBytes(toA.size()), toA);
    EXPECT_EQ(WindowOnce({{"", kJoin + "A"}, {"A"}}), (ServerView{{"", kJoin + "A"}, {"A"}}));

    // B registers: the notice to both, the list to B, the registration to A.
    auto b = Connect();
    ASSERT_NE(b, nullptr);
    b->Send("RGSTR 1 B");
    toA = JoinMessage("B") + "RGSTR 1 B";
    std::string toB = JoinMessage("B") + "RGSTR 2&A&B";
    EXPECT_EQ(a->ReceiveBytes(toA.size()), toA);
    EXPECT_EQ(b->ReceiveBytes(toB.size()), toB);
    ServerView shown{{"", kJoin + "A", kJoin + "B"}, {"A", "B"}};
    EXPECT_EQ(WindowOnce(shown), shown);

    // A's chat text goes to both, A included.
    a->Send("DATAG A:hi");
    EXPECT_EQ(a->ReceiveBytes(10), "DATAG A:hi");
    EXPECT_EQ(b->ReceiveBytes(10), "DATAG A:hi");
    shown.log.push_back("A:hi");
    EXPECT_EQ(WindowOnce(shown), shown);

    // A leaves: its own notice, then its connection closes; B also gets the departure.
    a->Send("DISCN A");
    EXPECT_EQ(a->ReceiveUntil([](const std::string&) { return false; }, 2s), LeaveMessage("A"));
    EXPECT_TRUE(a->WaitClosed());
    toB = LeaveMessage("A") + "DISCN A";
    EXPECT_EQ(b->ReceiveBytes(toB.size()), toB);
    shown = {{"", kJoin + "A", kJoin + "B", "A:hi", kLeave + "A"}, {"B"}};
    EXPECT_EQ(WindowOnce(shown), shown);
    EXPECT_EQ(b->Drain(), "");
}

TEST_F(Server, texts_without_a_command_change_nothing_and_send_nothing) {
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();
    const ServerView before = WindowOnce({{"", kJoin + "A", kJoin + "B"}, {"A", "B"}});

    // Whatever the kernel joins of these, each piece starts without a tag.
    for (const char* junk : {"rgstr 1 X", "datag A:hi", "DATAG", "XXXXXX A:hi", "RGSTR", "DISCN"}) a->Send(junk);
    b->Send("RGSTRx1 Y");
    EXPECT_EQ(a->Drain(300ms), "");
    EXPECT_EQ(b->Drain(), "");
    EXPECT_EQ(Window(), before);

    // The connections still work.
    b->Send("DATAG B:still here");
    EXPECT_EQ(a->ReceiveBytes(18), "DATAG B:still here");
}
