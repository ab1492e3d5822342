/*
 * Exercises the socket layer through its public calls, against peers reached over loopback
 * connections. Most tests run on a fixture that starts the library, records the sockets and events
 * it hands out, and releases them before the matching cleanup; the start-up tests do without it
 * because they count start-ups themselves. A typical test opens a listener, connects a peer,
 * accepts, selects an event on the accepted socket, and then alternates waiting, resetting and
 * receiving. Events stay set until reset, so a reset has to stand between two waits that are meant
 * to prove separate notifications. Listeners stay open until the test ends, which is why ports are
 * not shared between tests.
 */
#include "platform/winsock/WinSock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/inprocess/Testing.h"

using namespace win;
using platform::testing::Call;
using platform::testing::Peer;

namespace {

using namespace std::chrono_literals;

// Test ports (271xx) lie below the ephemeral range: a port that some connection got
// as its local end (and keeps in TIME_WAIT) could not be listened on.

constexpr DWORD kShortWait = 200;   // ms for "nothing more comes"
// A wait that succeeds returns at once, so this bound costs time only when a test fails. The short
// wait is spent in full whenever silence is the expected result.
constexpr DWORD kLongWait = 5000;   // ms for "this comes"

sockaddr_in Address(const char* ip, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = static_cast<std::uint32_t>(inet_addr(ip));
    return a;
}

// The result points into the argument, so pass a named address that outlives the call.
const sockaddr* Name(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// Shared set-up for tests that need a started library. Sockets and events passed through the Track
// helpers belong to the fixture from then on.
class WinSock : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body, but TearDown still runs.
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    }
    // Handles go first, while the library is still started; after the last cleanup the socket
    // calls fail with WSANOTINITIALISED. Faults are cleared so that one a test armed but did not
    // use up cannot hit the next test.
    void TearDown() override {
        for (SOCKET s : sockets_) closesocket(s);
        for (WSAEVENT e : events_) WSACloseEvent(e);
        platform::testing::ClearFaults();
        WSACleanup();
    }

    // Hands its argument back so that it can wrap the creating call. A failed creation is passed
    // through but not recorded, so TearDown closes real sockets only.
    SOCKET Track(SOCKET s) {
        if (s != INVALID_SOCKET) sockets_.push_back(s);
        return s;
    }
    WSAEVENT TrackEvent(WSAEVENT e) {
        if (e != WSA_INVALID_EVENT) events_.push_back(e);
        return e;
    }
    // Call this before a test closes a tracked socket itself. Otherwise TearDown would close the
    // same handle value a second time.
    void Forget(SOCKET s) { std::erase(sockets_, s); }

    // The checks do not abort, so a socket comes back even if bind or listen failed; the failure
    // is then recorded with its error code and the test goes on.
    SOCKET Listen(unsigned short port, int backlog = 5) {
        SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_NE(s, INVALID_SOCKET);
        auto address = Address("127.0.0.1", port);
        EXPECT_EQ(bind(s, Name(address), sizeof address), 0) << WSAGetLastError();
        EXPECT_EQ(listen(s, backlog), 0) << WSAGetLastError();
        return s;
    }

    // A connection: our accepted socket and the peer at the other end.
    struct Pair {
        SOCKET socket;
        std::unique_ptr<Peer> peer;
    };
    // Works on one thread because the peer's connection completes into the listen queue before
    // accept is called. The listener stays open until TearDown, so a second call in the same test
    // needs another port.
    Pair Connect(unsigned short port) {
        SOCKET listener = Listen(port);
        Pair pair{INVALID_SOCKET, Peer::Connect(port)};
        EXPECT_TRUE(pair.peer);
        pair.socket = Track(accept(listener, nullptr, nullptr));
        EXPECT_NE(pair.socket, INVALID_SOCKET) << WSAGetLastError();
        return pair;
    }

    // Waits on one event without resetting it. A caller that wants to see the next notification
    // has to call WSAResetEvent first.
    DWORD Wait(WSAEVENT event, DWORD ms) { return WSAWaitForMultipleEvents(1, &event, FALSE, ms, FALSE); }

    // Makes a single recv call and returns what it got, which may be less than asked for. Both an
    // error and the end of the connection give an empty string, so tests that must tell them apart
    // call recv directly.
    std::string Receive(SOCKET s, int length) {
        std::string buffer(static_cast<std::size_t>(length), '\0');
        int received = recv(s, buffer.data(), length, 0);
        buffer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
        return buffer;
    }

private:
    std::vector<SOCKET> sockets_;
    std::vector<WSAEVENT> events_;
};

// Does not use the fixture, whose own start-up would keep the user count above zero and hide the
// failures expected after the last cleanup.
TEST(WinSockStartup, grants_the_version_asked_for_and_counts_its_users) {
    struct Case {
        WORD asked, granted;
    };
    // The low byte is the major version and the high byte the minor one: 0x0002 is 2.0 and 0x0101
    // is 1.1. Version 3.3 is above what is supported and is cut down to 2.2.
    for (auto c : {Case{0x0101, 0x0101}, Case{0x0002, 0x0002}, Case{0x0202, 0x0202}, Case{0x0303, 0x0202}}) {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(c.asked, &data), 0);
        EXPECT_EQ(data.wVersion, c.granted) << std::hex << c.asked;
        EXPECT_EQ(WSACleanup(), 0);
    }
    WSADATA data{};
    // Version 0.0 is refused, and a refused start-up does not count, so the socket call below
    // still finds the library not started.
    EXPECT_EQ(WSAStartup(0x0000, &data), WSAVERNOTSUPPORTED);

    // Nothing works before start-up, and each start-up needs its own cleanup.
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSAStartup(0x0002, &data), 0);
    // Two start-ups less one cleanup leaves one user, so the socket below can be created. The
    // second cleanup brings the count to zero and socket fails again.
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
}

TEST(WinSockStartup, fails_or_grants_another_version_on_demand) {
    WSADATA data{};
    // Without a code the injected failure is WSASYSNOTREADY. The error is the return value itself
    // here, not something to fetch with WSAGetLastError.
    platform::testing::FailNext(Call::WSAStartup);
    EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
    platform::testing::FailNext(Call::WSAStartup, WSAEINPROGRESS);
    EXPECT_EQ(WSAStartup(0x0101, &data), WSAEINPROGRESS);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);  // neither failed call started anything

    platform::testing::GrantVersion(0x0002);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0002);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);  // only the next one
    // Both start-ups succeeded, so two cleanups are needed to leave nothing started for the tests
    // that follow.
    WSACleanup();
    WSACleanup();
}

// Arms one fault at a time and uses it up with the next matching call, so each expected code can
// be tied to its own fault.
TEST_F(WinSock, faults_reach_the_calls_with_their_codes) {
    SOCKET listener = Listen(27101);
    auto peer = Peer::Connect(27101);
    ASSERT_TRUE(peer);
    SOCKET fresh = Track(socket(AF_INET, SOCK_STREAM, 0));
    auto address = Address("127.0.0.1", 27101);

    // The last argument is the number of calls to fail: the next two socket calls return WSAEMFILE
    // and the third succeeds.
    platform::testing::FailNext(Call::Socket, WSAEMFILE, 2);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);  // twice
    EXPECT_NE(Track(socket(AF_INET, SOCK_STREAM, 0)), INVALID_SOCKET);

    platform::testing::FailNext(Call::Bind, WSAEADDRINUSE);
    EXPECT_EQ(bind(fresh, Name(address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    platform::testing::FailNext(Call::Listen, WSAENETDOWN);
    EXPECT_EQ(listen(listener, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);

    platform::testing::FailNext(Call::Connect, WSAETIMEDOUT);
    // A listener is waiting at this address, so the timeout comes from the fault and not from the
    // network.
    EXPECT_EQ(connect(fresh, Name(address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    platform::testing::FailNext(Call::AsyncSelect, WSAEINVAL);
    EXPECT_EQ(WSAAsyncSelect(listener, nullptr, 0, FD_ACCEPT), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    platform::testing::FailNext(Call::CreateEvent, WSAENOBUFS);
    EXPECT_EQ(WSACreateEvent(), WSA_INVALID_EVENT);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);

    // Has to come after the CreateEvent fault has been used up, or this call would take the
    // failure.
    WSAEVENT event = TrackEvent(WSACreateEvent());
    platform::testing::FailNext(Call::EventSelect, WSAENETDOWN);
    EXPECT_EQ(WSAEventSelect(fresh, event, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);

    // A failed accept leaves the connection pending for the next one.
    platform::testing::FailNext(Call::Accept, WSAEMFILE);
    EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    // The listener is still in blocking mode; this returns because the peer connected at the start
    // is still in the queue.
    EXPECT_NE(Track(accept(listener, nullptr, nullptr)), INVALID_SOCKET);

    platform::testing::FailNext(Call::CreateThread);
    EXPECT_EQ(CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr), nullptr);

    // This fault is armed and then dropped before any call meets it, which is what TearDown relies
    // on ClearFaults to do.
    platform::testing::FailNext(Call::Socket, WSAEMFILE);
    platform::testing::ClearFaults();
    EXPECT_NE(Track(socket(AF_INET, SOCK_STREAM, 0)), INVALID_SOCKET);
}

// Leaves WSAENOTSOCK on this thread, provokes WSAEFAULT on another, and then checks that the first
// code is still there. A single error variable for the whole process would read WSAEFAULT at the
// end.
TEST_F(WinSock, last_error_is_kept_per_thread) {
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(closesocket(SOCKET(99999)), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAENOTSOCK);

    struct Shared {
        SOCKET s;
        int seen;
    } shared{s, 0};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* shared = static_cast<Shared*>(p);
            // A null address makes bind fail with WSAEFAULT, a code different from the one the
            // main thread holds.
            bind(shared->s, nullptr, 0);
            shared->seen = WSAGetLastError();
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread has ended once this succeeds, so its result can be read without a lock.
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(shared.seen, WSAEFAULT);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(WinSockAddress, inet_addr_takes_dotted_decimal_only) {
    // Builds the expected value from the four bytes in memory order, first number at the lowest
    // address. That is network order, so the comparison holds whatever the byte order of the host.
    auto bytes = [](int a, int b, int c, int d) {
        const unsigned char raw[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                      static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
        std::uint32_t value;
        std::memcpy(&value, raw, 4);
        return static_cast<u_long>(value);
    };
    struct Case {
        const char* text;
        u_long expected;
    };
    // Accepted text has exactly four parts of one to three decimal digits, each at most 255, and
    // nothing before or after. 0001.2.3.4 fails for its four digits although the value would be 1,
    // while 010 is accepted and means 10.
    const Case cases[] = {
        {"127.0.0.1", bytes(127, 0, 0, 1)},
        {"192.168.10.254", bytes(192, 168, 10, 254)},
        {"0.0.0.0", 0},
        {"255.255.255.255", INADDR_NONE},  // the broadcast address reads as "none"
        {"256.1.1.1", INADDR_NONE},
        {"1.2.3", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"1..2.3", INADDR_NONE},
        {"localhost", INADDR_NONE},  // host names are not looked up
        {"", INADDR_NONE},
        {" 1.2.3.4", INADDR_NONE},
        {"1.2.3.4 ", INADDR_NONE},
        {"1.2.3.4x", INADDR_NONE},
        {"0x7f.0.0.1", INADDR_NONE},
        {"010.0.0.1", bytes(10, 0, 0, 1)},  // leading zeros are decimal, not octal
        {"127.000.000.001", bytes(127, 0, 0, 1)},
        {"0001.2.3.4", INADDR_NONE},
        {"1000.1.1.1", INADDR_NONE},
        {"-1.2.3.4", INADDR_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(inet_addr(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

    // 5000 is 0x1388, and network order puts the high byte first: 0x13, then 0x88.
    u_short port = htons(5000);
    unsigned char raw[2];
    std::memcpy(raw, &port, 2);
    EXPECT_EQ(raw[0], 0x13);
    EXPECT_EQ(raw[1], 0x88);
    EXPECT_EQ(ntohs(port), 5000);
}

TEST_F(WinSock, bind_refuses_a_port_someone_listens_on_but_not_one_still_closing) {
    SOCKET first = Listen(27102);
    SOCKET second = Track(socket(AF_INET, SOCK_STREAM, 0));
    auto address = Address("0.0.0.0", 27102);
    EXPECT_EQ(bind(second, Name(address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    // Closing our end first leaves the port's connection in TIME_WAIT; a
    // restarted server still gets the port.
    auto peer = Peer::Connect(27102);
    ASSERT_TRUE(peer);
    // Not tracked, because the test closes it itself two lines further on.
    SOCKET accepted = accept(first, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(closesocket(accepted), 0);
    // The peer has to see our close before it closes its own end. That order makes our side the
    // one that closed first and so the one left in TIME_WAIT.
    EXPECT_TRUE(peer->WaitClosed());
    peer->Close();
    Forget(first);
    EXPECT_EQ(closesocket(first), 0);
    SOCKET again = Track(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(bind(again, Name(address), sizeof address), 0) << WSAGetLastError();
    EXPECT_EQ(listen(again, 1), 0) << WSAGetLastError();
}

TEST_F(WinSock, connect_reports_refusal_and_unusable_addresses) {
    struct Case {
        const char* ip;
        unsigned short port;
    };
    for (auto c : {Case{"127.0.0.1", 27199}, Case{"no.such.host", 27199}}) {
        SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
        auto address = Address(c.ip, c.port);
        EXPECT_EQ(connect(s, Name(address), sizeof address), SOCKET_ERROR) << c.ip;
        // The exact code is checked for the dotted address alone. The host name turns into
        // INADDR_NONE, and for that it is enough that connect fails.
        if (c.ip[0] == '1') {
            EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
        }
    }
}

TEST_F(WinSock, connect_gives_up_after_about_twenty_seconds) {
    // With a backlog of 0 one queued connection fills the queue; the kernel
    // then drops further attempts, as a host that does not answer would.
    Listen(27103, 0);
    // Stays unaccepted for the whole test; accepting it would free the queue and let the connect
    // below succeed.
    auto queued = Peer::Connect(27103);
    ASSERT_TRUE(queued);

    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    auto address = Address("127.0.0.1", 27103);
    // A steady clock is used so that a change of the system time during the long wait cannot
    // falsify the measurement.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(s, Name(address), sizeof address), SOCKET_ERROR);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_GE(took, 19s);
    EXPECT_LE(took, 25s);
}

// Covers both an orderly close and a reset, which must end in the same error code. On a POSIX host
// a send to a closed connection can raise SIGPIPE, whose default action ends the process, so
// getting as far as the checks is part of the test.
TEST_F(WinSock, send_to_a_peer_that_has_gone_fails_without_ending_the_process) {
    for (bool reset : {false, true}) {
        // Each round takes its own port because the first round's listener is still open.
        auto pair = Connect(reset ? 27105 : 27104);
        if (reset)
            pair.peer->Reset();
        else
            pair.peer->Close();
        // The first send may still be taken before the reset comes back.
        int result = 0;
        // Bounds the loop, so a send that keeps succeeding fails the check below and does not hang
        // the test.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (result != SOCKET_ERROR && std::chrono::steady_clock::now() < deadline)
            result = send(pair.socket, "DATAG x", 7, 0);
        EXPECT_EQ(result, SOCKET_ERROR) << "reset " << reset;
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << "reset " << reset;
    }
}

TEST_F(WinSock, send_takes_what_fits_on_a_selected_socket) {
    auto pair = Connect(27106);
    WSAEVENT event = TrackEvent(WSACreateEvent());
    ASSERT_EQ(WSAEventSelect(pair.socket, event, FD_WRITE), 0);
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);  // writable once selected
    // The event stays set after the wait. Without this reset the check for silence further down
    // would see the old notification.
    WSAResetEvent(event);

    // A peer that reads nothing: sends are cut short, then would block.
    const std::string block(64 * 1024, 'x');
    long total = 0;
    // Selecting the event made the socket non-blocking, so a full buffer ends this loop with an
    // error and does not block. The total adds up what each send really took, which may be less
    // than a whole block.
    int result;
    while ((result = send(pair.socket, block.data(), static_cast<int>(block.size()), 0)) > 0) total += result;
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_GT(total, 0);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);

    // Once the peer reads, room to write is reported.
    EXPECT_EQ(pair.peer->ReceiveBytes(static_cast<std::size_t>(total)).size(), static_cast<std::size_t>(total));
    EXPECT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
}

// Checks the wait results by index: WSA_WAIT_EVENT_0 plus the position in the array. If several
// are set, the lowest position is returned.
TEST_F(WinSock, event_objects_are_manual_reset_and_wait_for_any) {
    WSAEVENT a = TrackEvent(WSACreateEvent()), b = TrackEvent(WSACreateEvent());
    WSAEVENT both[] = {a, b};
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, 50, FALSE), WSA_WAIT_TIMEOUT);
    EXPECT_TRUE(WSASetEvent(b));
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, WSA_INFINITE, FALSE), WSA_WAIT_EVENT_0 + 1);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE), WSA_WAIT_EVENT_0 + 1);  // stays set
    // The third argument asks for all events together. Only b is set, so this times out, and it
    // succeeds below once a is set as well.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, TRUE, 0, FALSE), WSA_WAIT_TIMEOUT);
    WSASetEvent(a);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);  // lowest first
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, TRUE, 0, FALSE), WSA_WAIT_EVENT_0);
    EXPECT_TRUE(WSAResetEvent(a));
    EXPECT_TRUE(WSAResetEvent(b));
    EXPECT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

    WSAEVENT closed = WSACreateEvent();
    EXPECT_TRUE(WSACloseEvent(closed));
    EXPECT_FALSE(WSACloseEvent(closed));
    // One closed handle makes the whole wait fail, even though the other event in the array is
    // valid.
    WSAEVENT withClosed[] = {a, closed};
    EXPECT_EQ(WSAWaitForMultipleEvents(2, withClosed, FALSE, 0, FALSE), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAWaitForMultipleEvents(0, both, FALSE, 0, FALSE), WSA_WAIT_FAILED);
    EXPECT_FALSE(WSASetEvent(nullptr));
}

// The server's worker: wait, reset, receive once; until the connection ends.
struct Worker {
    SOCKET socket;
    WSAEVENT event;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> received;  // "" for the end of the connection

    // Thread entry, with the Worker passed as its argument. It returns 0 after the connection has
    // ended and 1 if the wait itself fails.
    static DWORD Run(void* p) {
        auto* w = static_cast<Worker*>(p);
        for (;;) {
            if (WSAWaitForMultipleEvents(1, &w->event, FALSE, WSA_INFINITE, FALSE) != WSA_WAIT_EVENT_0) return 1;
            // The reset comes before recv. Data that arrives after recv then sets the event again;
            // with the reset last, that notification could be wiped out and the thread would sleep
            // with data unread.
            WSAResetEvent(w->event);
            char buffer[65000];
            int n = recv(w->socket, buffer, sizeof buffer, 0);
            if (n == SOCKET_ERROR) continue;  // woken with nothing to read: no entry
            std::lock_guard lock(w->mutex);
            w->received.emplace_back(buffer, static_cast<std::size_t>(n));
            w->changed.notify_all();
            if (n == 0) return 0;
        }
    }
    // The count is the total since the start, not the number of new entries. After five seconds it
    // returns a copy of whatever is there, so a missing message shows up as a difference in the
    // comparison.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return received.size() >= count; });
        return received;
    }
};

TEST_F(WinSock, an_event_wakes_a_waiting_thread_on_data_and_on_close) {
    auto pair = Connect(27107);
    // The thread works on this object on the test's stack, so the test waits for the thread to end
    // before leaving.
    Worker worker{pair.socket, TrackEvent(WSACreateEvent()), {}, {}, {}};
    ASSERT_EQ(WSAEventSelect(pair.socket, worker.event, FD_READ | FD_CLOSE), 0);
    HANDLE thread = CreateThread(nullptr, 0, &Worker::Run, &worker, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    pair.peer->Send("RGSTR 1 Tovren");
    EXPECT_EQ(worker.WaitFor(1), (std::vector<std::string>{"RGSTR 1 Tovren"}));
    // Sent only after the first message has been recorded. TCP keeps no message boundaries, so two
    // sends in a row could arrive in one recv.
    pair.peer->Send("DATAG Tovren:hi");
    EXPECT_EQ(worker.WaitFor(2), (std::vector<std::string>{"RGSTR 1 Tovren", "DATAG Tovren:hi"}));
    pair.peer->Close();
    EXPECT_EQ(worker.WaitFor(3), (std::vector<std::string>{"RGSTR 1 Tovren", "DATAG Tovren:hi", ""}));
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST_F(WinSock, read_is_reported_again_while_data_is_left_and_close_once) {
    auto pair = Connect(27108);
    WSAEVENT event = TrackEvent(WSACreateEvent());
    ASSERT_EQ(WSAEventSelect(pair.socket, event, FD_READ | FD_CLOSE), 0);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);

    pair.peer->Send("0123456789");
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    // Takes four of the ten bytes. The recv makes reading reportable again, and the rest sets the
    // event without anything new being sent.
    EXPECT_EQ(Receive(pair.socket, 4), "0123");
    EXPECT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);  // six bytes are left
    WSAResetEvent(event);
    EXPECT_EQ(Receive(pair.socket, 100), "456789");
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);  // nothing is left

    // Data and then the end: the data first, then the close, once.
    pair.peer->Send("last");
    pair.peer->Close();
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    EXPECT_EQ(Receive(pair.socket, 100), "last");
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    char buffer[100];
    // Calls recv directly, since the helper would turn both the expected 0 and an error into an
    // empty string.
    EXPECT_EQ(recv(pair.socket, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);  // no busy loop on a closed connection
}

TEST_F(WinSock, accept_is_reported_once_per_pending_connection_and_again_on_reselect) {
    SOCKET listener = Listen(27109);
    WSAEVENT event = TrackEvent(WSACreateEvent());
    ASSERT_EQ(WSAEventSelect(listener, event, FD_ACCEPT), 0);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);

    auto first = Peer::Connect(27109), second = Peer::Connect(27109);
    ASSERT_TRUE(first && second);
    // Two connections are pending, yet they produce one notification until accept is called.
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);  // reported once until the next accept

    // Selecting again reports the still pending connection at once.
    ASSERT_EQ(WSAEventSelect(listener, event, FD_ACCEPT), 0);
    // A zero timeout only polls, so the event must already be set when WSAEventSelect returns.
    EXPECT_EQ(Wait(event, 0), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);

    // Each accept re-enables: one more is pending, then none.
    SOCKET one = Track(accept(listener, nullptr, nullptr));
    EXPECT_NE(one, INVALID_SOCKET);
    EXPECT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    sockaddr_in from{};
    // Goes in as the room available and comes back as the length written, 16 bytes for an IPv4
    // address.
    int size = sizeof from;
    SOCKET two = Track(accept(listener, reinterpret_cast<sockaddr*>(&from), &size));
    EXPECT_NE(two, INVALID_SOCKET);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(size, 16);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);
    EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);  // non-blocking now
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // An empty mask cancels.
    ASSERT_EQ(WSAEventSelect(listener, event, 0), 0);
    auto third = Peer::Connect(27109);
    ASSERT_TRUE(third);
    EXPECT_EQ(Wait(event, kShortWait), WSA_WAIT_TIMEOUT);
}

// A thread that waits on a socket's event watches the socket itself and keeps
// it between its waits; whoever else waits on the event must see the same.
TEST_F(WinSock, an_event_waited_on_from_several_threads_misses_nothing) {
    auto pair = Connect(27111);
    WSAEVENT event = TrackEvent(WSACreateEvent()), other = TrackEvent(WSACreateEvent());
    ASSERT_EQ(WSAEventSelect(pair.socket, event, FD_READ | FD_CLOSE), 0);

    // Set from outside, it wakes a thread that waits on the socket.
    struct Waiting {
        WSAEVENT event;
        DWORD result = WAIT_FAILED;
        static DWORD Run(void* p) {
            auto* w = static_cast<Waiting*>(p);
            w->result = WSAWaitForMultipleEvents(1, &w->event, FALSE, WSA_INFINITE, FALSE);
            return 0;
        }
    } waiting{event};
    HANDLE thread = CreateThread(nullptr, 0, &Waiting::Run, &waiting, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Gives the thread time to get into its wait. Should it be late, the event stays set and still
    // wakes it.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(WSASetEvent(event));
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(waiting.result, WSA_WAIT_EVENT_0);
    WSAResetEvent(event);

    // This thread keeps the socket once it has waited on it; data that comes
    // while it works reaches a wait on both events of another thread.
    pair.peer->Send("first");
    ASSERT_EQ(Wait(event, kLongWait), WSA_WAIT_EVENT_0);
    WSAResetEvent(event);
    EXPECT_EQ(Receive(pair.socket, 100), "first");
    // Sent after the reset and the receive, while this thread is not waiting. The notification
    // must reach the other thread even so.
    pair.peer->Send("second");
    WSAEVENT both[] = {other, event};
    struct WaitingForBoth {
        WSAEVENT* events;
        DWORD result = WAIT_FAILED;
        static DWORD Run(void* p) {
            auto* w = static_cast<WaitingForBoth*>(p);
            w->result = WSAWaitForMultipleEvents(2, w->events, FALSE, kLongWait, FALSE);
            return 0;
        }
    } waitingForBoth{both};
    thread = CreateThread(nullptr, 0, &WaitingForBoth::Run, &waitingForBoth, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Allows a second more than the thread's own wait, so a lost notification appears as its
    // timeout result and not as a thread still running.
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait + 1000), WAIT_OBJECT_0);
    CloseHandle(thread);
    // The socket's event is second in the array, hence index 1; the other one is not set at any
    // point.
    EXPECT_EQ(waitingForBoth.result, WSA_WAIT_EVENT_0 + 1);
    WSAResetEvent(event);
    EXPECT_EQ(Receive(pair.socket, 100), "second");

    // A thread that kept the socket ends: the watcher sets the event for
    // what comes next, with nobody waiting.
    struct Once {
        SOCKET socket;
        WSAEVENT event;
        std::string received;
        static DWORD Run(void* p) {
            auto* o = static_cast<Once*>(p);
            if (WSAWaitForMultipleEvents(1, &o->event, FALSE, kLongWait, FALSE) != WSA_WAIT_EVENT_0) return 1;
            WSAResetEvent(o->event);
            char buffer[100];
            int n = recv(o->socket, buffer, sizeof buffer, 0);
            if (n > 0) o->received.assign(buffer, static_cast<std::size_t>(n));
            return 0;
        }
    } once{pair.socket, event, {}};
    thread = CreateThread(nullptr, 0, &Once::Run, &once, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    pair.peer->Send("third");
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(once.received, "third");
    pair.peer->Send("fourth");
    // Uses the general object wait and not the socket one, so passing depends on the event itself
    // having been set.
    EXPECT_EQ(WaitForSingleObject(event, kLongWait), WAIT_OBJECT_0);
}

TEST_F(WinSock, closing_an_event_or_socket_that_is_still_selected_is_safe) {
    auto pair = Connect(27110);
    // Not tracked, because the test closes it while the socket is still selected on it.
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(pair.socket, event, FD_READ | FD_CLOSE), 0);
    EXPECT_TRUE(WSACloseEvent(event));
    pair.peer->Send("after the event closed");
    EXPECT_EQ(pair.peer->Drain(100ms), "");  // let the watcher see it
    EXPECT_FALSE(WSAResetEvent(event));

    WSAEVENT other = TrackEvent(WSACreateEvent());
    // The data sent after the first event was closed has not been read, so a fresh selection finds
    // it and reports it.
    ASSERT_EQ(WSAEventSelect(pair.socket, other, FD_READ), 0);
    EXPECT_EQ(Wait(other, kLongWait), WSA_WAIT_EVENT_0);  // the unread data, for the new selection
    WSAResetEvent(other);
    // Taken off the list first, as the test closes the socket here and then expects a second close
    // to fail.
    Forget(pair.socket);
    EXPECT_EQ(closesocket(pair.socket), 0);
    pair.peer->Send("after the socket closed");
    EXPECT_EQ(Wait(other, kShortWait), WSA_WAIT_TIMEOUT);
    EXPECT_EQ(closesocket(pair.socket), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
