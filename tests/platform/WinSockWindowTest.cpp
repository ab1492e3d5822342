// Notifications posted to a real form, as both programs receive them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "platform/winsock/WinSock.h"
#include "testing/inprocess/Testing.h"

using namespace win;
using platform::testing::Peer;
using platform::testing::WaitUntil;

namespace {

using namespace std::chrono_literals;

// WM_USER starts the range for private messages, so this number cannot be mistaken for system
// messages such as WM_TIMER.
constexpr UINT WM_SOCKET = WM_USER + 1;

// One notification as the form saw it. Whole lists of these are compared, so order, count and
// content are checked together.
struct Post {
    WPARAM socket;
    long event;
    int error;
    std::string received;  // what the handler's one recv returned, if it receives
    bool operator==(const Post&) const = default;
};
// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of Post.
// It makes a failed comparison readable.
void PrintTo(const Post& p, std::ostream* os) {
    *os << "{socket " << p.socket << ", event " << p.event << ", error " << p.error << ", \"" << p.received << "\"}";
}

// Records every WM_SOCKET; with a receive size set it also receives once,
// as the client's handler does.
class TSocketForm : public vcl::TForm {
public:
    explicit TSocketForm(vcl::TComponent* owner);

    // Timer ids and socket notifications are recorded and go no further; other messages pass on to
    // TForm. The low word of LParam holds the event and the high word the error code.
    void Dispatch(void* message) override {
        auto* m = static_cast<vcl::TMessage*>(message);
        if (m->Msg == WM_TIMER) return ticks.push_back(m->WParam);
        if (m->Msg != WM_SOCKET) return TForm::Dispatch(message);
        Post post{m->WParam, WSAGETSELECTEVENT(m->LParam), WSAGETSELECTERROR(m->LParam), {}};
        if (receiveSize > 0) {
            std::string buffer(static_cast<std::size_t>(receiveSize), '\0');
            int n = recv(static_cast<SOCKET>(m->WParam), buffer.data(), receiveSize, 0);
            // Failed and empty receives are recorded as text: "<0>" for the end of the connection,
            // "<-1>" for an error. An empty string therefore means that no receive was tried.
            post.received = n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : "<" + std::to_string(n) + ">";
        }
        // Added after the receive, so an entry that a waiting test can see is already complete.
        posts.push_back(post);
    }

    int receiveSize = 0;
    std::vector<Post> posts;
    std::vector<WPARAM> ticks;  // WM_TIMER ids
};

const vcl::FormData SocketFormData{.name = "Form1", .className = "TSocketForm", .caption = "Sockets",
                                   .width = 200, .height = 100};

TSocketForm::TSocketForm(vcl::TComponent* owner) : TForm(owner, SocketFormData) {}

class WinSockWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        vcl::Application->Initialize();
        // Fills in the form pointer, which the next line needs to get the window handle.
        vcl::Application->CreateForm(form);
        window = form->Handle();
    }
    // Sockets are closed before the form goes, so they are no longer selected on a window that is
    // being destroyed. The timer test destroys the forms itself, so DestroyForms may run here for
    // the second time.
    void TearDown() override {
        for (SOCKET s : sockets) closesocket(s);
        WSACleanup();
        vcl::Application->DestroyForms();
    }

    SOCKET Track(SOCKET s) {
        EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
        sockets.push_back(s);
        return s;
    }
    SOCKET Listen(unsigned short port) {
        SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = static_cast<std::uint32_t>(inet_addr("127.0.0.1"));
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
        EXPECT_EQ(listen(s, 1), 0) << WSAGetLastError();
        return s;
    }
    // Returns as soon as the count is reached and accepts more than asked for. Surplus posts are
    // caught by the exact comparison after PostsAfterAWhile.
    bool PostsReach(std::size_t count) {
        return WaitUntil([&] { return form->posts.size() >= count; });
    }
    // Nothing more is posted meanwhile.
    std::vector<Post> PostsAfterAWhile() {
        // Posted messages reach the form only while messages are pumped, so a plain sleep would
        // prove nothing. The result holds all posts since the start of the test.
        platform::testing::Pump(200ms);
        return form->posts;
    }

    TSocketForm* form = nullptr;
    HWND window = nullptr;
    std::vector<SOCKET> sockets;
};

TEST_F(WinSockWindow, a_pending_connection_is_posted_once_swallowed_by_message_0_and_posted_again_on_rearm) {
    SOCKET listener = Listen(27201);
    ASSERT_EQ(WSAAsyncSelect(listener, window, WM_SOCKET, FD_ACCEPT), 0);
    EXPECT_EQ(PostsAfterAWhile(), std::vector<Post>{});

    auto first = Peer::Connect(27201);
    ASSERT_TRUE(PostsReach(1));
    const Post accept1{listener, FD_ACCEPT, 0, {}};
    EXPECT_EQ(PostsAfterAWhile(), std::vector<Post>{accept1});

    // The server's accept handler: suspend, then accept one. A second
    // connection pending meanwhile goes to message 0.
    ASSERT_EQ(WSAAsyncSelect(listener, window, 0, FD_ACCEPT), 0);
    auto second = Peer::Connect(27201);
    ASSERT_TRUE(first && second);
    Track(accept(listener, nullptr, nullptr));
    EXPECT_EQ(PostsAfterAWhile(), std::vector<Post>{accept1});

    // A worker's re-arm while the second is still pending posts at once.
    ASSERT_EQ(WSAAsyncSelect(listener, window, WM_SOCKET, FD_ACCEPT), 0);
    ASSERT_TRUE(PostsReach(2));
    ASSERT_EQ(WSAAsyncSelect(listener, window, 0, FD_ACCEPT), 0);
    // Takes the second connection, so the re-arm below finds an empty queue.
    Track(accept(listener, nullptr, nullptr));
    EXPECT_EQ(PostsAfterAWhile(), (std::vector<Post>{accept1, accept1}));

    // With nothing pending a re-arm posts nothing; an empty mask cancels.
    ASSERT_EQ(WSAAsyncSelect(listener, window, WM_SOCKET, FD_ACCEPT), 0);
    ASSERT_EQ(WSAAsyncSelect(listener, window, 0, 0), 0);
    auto third = Peer::Connect(27201);
    ASSERT_TRUE(third);
    EXPECT_EQ(PostsAfterAWhile().size(), 2u);
}

TEST_F(WinSockWindow, each_read_notification_gets_one_receive_until_the_data_is_read) {
    auto listener = platform::testing::Listener::Listen(27202);
    ASSERT_TRUE(listener);
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(27202);
    a.sin_addr.s_addr = static_cast<std::uint32_t>(inet_addr("127.0.0.1"));
    // Connects before the selection, while the socket is still blocking, so success here means
    // that the connection is complete.
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    auto server = listener->Accept();
    ASSERT_TRUE(server);

    form->receiveSize = 1000;
    ASSERT_EQ(WSAAsyncSelect(s, window, WM_SOCKET, FD_READ), 0);
    // 2500 bytes read 1000 at a time need three notifications: 1000, 1000 and 500. Each receive
    // that leaves data behind leads to the next post.
    const std::string big = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
    ASSERT_TRUE(server->Send(big));
    ASSERT_TRUE(PostsReach(3));
    EXPECT_EQ(PostsAfterAWhile(), (std::vector<Post>{{s, FD_READ, 0, std::string(1000, 'a')},
                                                     {s, FD_READ, 0, std::string(1000, 'b')},
                                                     {s, FD_READ, 0, std::string(500, 'c')}}));

    // The server goes: FD_READ alone asks for no close notice.
    server->Close();
    EXPECT_EQ(PostsAfterAWhile().size(), 3u);
}

}  // namespace

TEST_F(WinSockWindow, timer_ticks_until_killed_and_only_for_a_live_window) {
    EXPECT_EQ(SetTimer(window, 7, 10, nullptr), 7u);
    EXPECT_TRUE(WaitUntil([&] { return form->ticks.size() >= 3; }, 2s));
    EXPECT_EQ(KillTimer(window, 7), TRUE);
    // Counted after the timer was killed; pumping for ten more periods must not add a tick.
    std::size_t ticked = form->ticks.size();
    platform::testing::Pump(100ms);
    EXPECT_EQ(form->ticks.size(), ticked);
    EXPECT_EQ(form->ticks, std::vector<WPARAM>(ticked, 7));
    EXPECT_EQ(KillTimer(window, 7), FALSE);

    vcl::Application->DestroyForms();
    // The variable still holds the old handle value, but its window is gone, so no timer is
    // created and the result is 0.
    EXPECT_EQ(SetTimer(window, 8, 10, nullptr), 0u);
}
