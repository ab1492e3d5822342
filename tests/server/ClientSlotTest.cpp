// The outgoing side of one connection: what the socket cannot take waits and
// follows in order; a reader that is dropped still sees only whole messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/winsock/WinSock.h"
#include "protocol/ChatMessage.h"
#include "server/ClientSlot.h"
#include "testing/inprocess/Testing.h"

using namespace std::chrono_literals;
using platform::testing::Peer;

namespace {

// A non-blocking socket of the socket library, connected to a peer of the
// test that reads only when told to.
class Connected {
public:
    Connected() {
        win::WSADATA data;
        win::WSAStartup(win::MAKEWORD(2, 0), &data);
        listener_ = platform::testing::Listener::Listen(chat::SERVER_PORT);
        socket = win::socket(win::AF_INET, win::SOCK_STREAM, 0);
        win::sockaddr_in address{};
        address.sin_family = win::AF_INET;
        address.sin_port = win::htons(chat::SERVER_PORT);
        address.sin_addr.s_addr = static_cast<std::uint32_t>(win::inet_addr("127.0.0.1"));
        win::connect(socket, reinterpret_cast<const win::sockaddr*>(&address), sizeof address);
        peer = listener_->Accept();
        event_ = win::WSACreateEvent();
        win::WSAEventSelect(socket, event_, win::FD_WRITE);  // non-blocking, as a worker's socket
    }
    ~Connected() {
        if (socket != win::INVALID_SOCKET) win::closesocket(socket);
        win::WSACloseEvent(event_);
        win::WSACleanup();
    }
    void Close() {
        win::closesocket(socket);
        socket = win::INVALID_SOCKET;
    }

    win::SOCKET socket;
    std::unique_ptr<Peer> peer;

private:
    std::unique_ptr<platform::testing::Listener> listener_;
    win::WSAEVENT event_;
};

std::string Message(int i) { return "DATAG " + std::to_string(i) + ":" + std::string(30000, char('a' + i % 26)); }

}  // namespace

TEST(ClientSlot, what_the_socket_cannot_take_follows_whole_and_in_order) {
    Connected connection;
    ASSERT_NE(connection.peer, nullptr);
    ClientSlot slot(connection.socket);
    std::string expected;
    for (int i = 0; slot.Backlog() < 100000; ++i) {
        expected += Message(i);
        ASSERT_TRUE(slot.Send(Message(i)));
    }
    std::string got;
    for (int rounds = 0; got.size() < expected.size() && rounds < 10000; ++rounds) {
        got += connection.peer->ReceiveOnce(1s);
        ASSERT_TRUE(slot.Flush());
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(slot.Backlog(), 0u);
}

TEST(ClientSlot, dropped_reader_gets_the_message_begun_and_nothing_after_it) {
    Connected connection;
    ASSERT_NE(connection.peer, nullptr);
    ClientSlot slot(connection.socket);
    std::string expected;
    bool begun = false;  // the first message the socket could not take whole went out in part
    for (int i = 0; slot.Backlog() <= ClientSlot::kQueueLimit; ++i) {
        bool first = slot.Backlog() == 0;
        expected += Message(i);
        slot.Send(Message(i));
        if (first && slot.Backlog() > 0) begun = slot.Unfinished();
    }
    EXPECT_TRUE(begun);
    slot.Drop();
    EXPECT_EQ(slot.Unfinished(), begun);

    std::string got;
    for (int rounds = 0; slot.Unfinished() && rounds < 10000; ++rounds) {
        got += connection.peer->ReceiveOnce(1s);
        ASSERT_TRUE(slot.Flush());
    }
    EXPECT_FALSE(slot.Unfinished());
    connection.Close();
    got += connection.peer->ReceiveUntil([](const std::string&) { return false; });

    ASSERT_LT(got.size(), expected.size());
    EXPECT_TRUE(got == expected.substr(0, got.size()));
    EXPECT_EQ(expected.compare(got.size(), 6, "DATAG "), 0) << "cut after " << got.size() << " bytes";
}

TEST(ClientSlot, one_message_never_trips_the_bound_what_waits_behind_it_does) {
    Connected connection;
    ASSERT_NE(connection.peer, nullptr);
    ClientSlot slot(connection.socket);
    // More than any loopback socket takes while its reader sleeps.
    ASSERT_TRUE(slot.Send("DATAG " + std::string(32 << 20, 'b')));
    ASSERT_GT(slot.Backlog(), ClientSlot::kQueueLimit);

    const std::string behind = "DATAG " + std::string(ClientSlot::kQueueLimit / 3, 'q');
    EXPECT_TRUE(slot.Send(behind));
    EXPECT_TRUE(slot.Send(behind));
    EXPECT_TRUE(slot.Send(behind.substr(0, ClientSlot::kQueueLimit - 2 * behind.size())));  // exactly at the bound
    EXPECT_FALSE(slot.Send("DATAG x"));
}
