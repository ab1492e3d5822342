// A server that vanishes without a word (its host unplugged) while the user
// talks: the line stays unacknowledged, and only the limit on that can
// notice. Runs in a private network namespace (testing/netns), where
// nftables drops the server's packets.
#include "ClientFixture.h"
#include "testing/netns/PrivateNetwork.h"

namespace client_test {
namespace {

TEST_F(ClientTest, server_that_vanishes_while_the_user_talks_is_reported_lost) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    // 1 s of silence, then 2 probes 1 s apart: unacknowledged data may wait 3 s.
    win::SetKeepAliveTiming({.idleSeconds = 1, .intervalSeconds = 1, .probes = 2});
    auto server = Join();
    ASSERT_NE(server, nullptr);
    std::string failure;
    ASSERT_TRUE(platform::testing::DropPort(chat::SERVER_PORT, failure)) << failure;

    const auto start = std::chrono::steady_clock::now();
    Form1->Memo2->Lines()->SetText("hello?");
    Form1->Button2->Click();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->IndexOf(kConnectionLost) >= 0; }, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_FALSE(Form1->Button2->Enabled());
}

}  // namespace
}  // namespace client_test
