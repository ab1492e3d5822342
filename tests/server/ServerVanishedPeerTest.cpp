// A peer that vanishes without a word (its host unplugged) while the others
// talk: the server goes on sending to it, and only the limit on
// unacknowledged data can notice. Runs in a private network namespace
// (testing/netns), where nftables drops the peer's packets.
#include "ServerFixture.h"
#include "testing/netns/PrivateNetwork.h"

using namespace server_test;

TEST_F(Server, peer_that_vanishes_while_others_talk_departs_and_its_name_is_free_again) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    // 1 s of silence, then 2 probes 1 s apart: unacknowledged data may wait 3 s.
    win::SetKeepAliveTiming({.idleSeconds = 1, .intervalSeconds = 1, .probes = 2});
    ASSERT_TRUE(Start());
    auto [a, b] = JoinAAndB();
    ASSERT_TRUE(a && b);
    std::string failure;
    ASSERT_TRUE(platform::testing::DropPort(b->LocalPort(), failure)) << failure;

    // A keeps talking, so the server always has lines in flight to B.
    const auto start = std::chrono::steady_clock::now();
    const std::string gone = LeaveMessage("B") + "DISCN B";
    std::string heard;
    for (int i = 0; heard.find(gone) == std::string::npos && std::chrono::steady_clock::now() - start < 30s; ++i) {
        const std::string line = "DATAG A:line " + std::to_string(i);
        ASSERT_TRUE(a->Send(line));
        heard += a->ReceiveUntil([&](const std::string& s) { return s.ends_with(line); });
        platform::testing::Pump(200ms);
        heard += a->Drain(0ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(heard.find(gone), std::string::npos) << "B still present after 30 s";
    EXPECT_LT(took, 15s);
    EXPECT_EQ(Users(), std::vector<std::string>{"A"});

    // B's user, back on a new connection, gets the name again.
    auto back = Join("B", "RGSTR 2&A&B");
    EXPECT_NE(back, nullptr);
    EXPECT_EQ(Users(), (std::vector<std::string>{"A", "B"}));
}
