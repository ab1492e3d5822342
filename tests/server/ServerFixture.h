// The server's form in this process, started on port 5000, and loopback
// clients played by the test. Each test runs in a process of its own, so the
// server's program-wide state starts fresh.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"
#include "server/chat_server.h"
#include "testing/inprocess/Testing.h"

// After the socket library's header, whose names the system's would shadow.
#include <sys/socket.h>

namespace server_test {

using namespace std::chrono_literals;
using platform::testing::Peer;

inline const std::string kJoin(chat::kJoinNotice.view());
inline const std::string kLeave(chat::kLeaveNotice.view());
inline const std::string kFull(chat::kServerFull.view());

// The notices as clients receive them: tag and notice text.
inline std::string JoinMessage(std::string_view name) { return "DATAG " + kJoin + std::string(name); }
inline std::string LeaveMessage(std::string_view name) { return "DATAG " + kLeave + std::string(name); }

inline std::vector<std::string> LinesOf(const vcl::TStrings* strings) {
    std::vector<std::string> lines;
    for (int i = 0; i < strings->Count(); ++i) lines.push_back(strings->Get(i));
    return lines;
}

// What the server window shows.
struct ServerView {
    std::vector<std::string> log, users;
    friend bool operator==(const ServerView&, const ServerView&) = default;
};

inline void PrintTo(const ServerView& shown, std::ostream* out) {
    auto print = [&](const std::vector<std::string>& lines) {
        *out << "[";
        for (const auto& line : lines) *out << " \"" << cp1251::ToUtf8(line) << "\"";
        *out << " ]";
    };
    *out << "log ";
    print(shown.log);
    *out << ", users ";
    print(shown.users);
}

using Box = platform::testing::MessageBoxCall;

inline Box SocketErrorBox(const std::string& caption, const std::string& text = "Windows Socket Error") {
    return {text, caption, win::MB_ICONERROR, false};
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ClearFaults();
        platform::testing::SetMessageBoxPresenter([this](const platform::testing::MessageBoxCall& call) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(call);
            return win::IDOK;
        });
        vcl::Application->Initialize();
    }

    void TearDown() override {
        vcl::Application->DestroyForms();
        platform::testing::SetMessageBoxPresenter(nullptr);
        platform::testing::ClearFaults();
    }

    void Create() { vcl::Application->CreateForm(Form1); }

    // Presses the start button; true once it has run.
    static bool Press() {
        Form1->Button1->Click();
        return platform::testing::WaitUntil([] { return !Form1->Button1->Visible(); });
    }
    bool Start() {
        Create();
        return Press();
    }

    static std::unique_ptr<Peer> Connect() { return Peer::Connect(chat::SERVER_PORT); }

    // A client that has registered `name` and read the answer: its own join
    // notice and the user list `list`.
    static std::unique_ptr<Peer> Join(const std::string& name, const std::string& list) {
        auto peer = Connect();
        if (!peer) return nullptr;
        peer->Send("RGSTR 1 " + name);
        std::string expected = JoinMessage(name) + list;
        std::string got = peer->ReceiveBytes(expected.size());
        EXPECT_EQ(got, expected);
        return peer;
    }

    // A and B registered, and A has read the news of B.
    struct TwoUsers {
        std::unique_ptr<Peer> a, b;
    };
    static TwoUsers JoinAAndB() {
        auto a = Join("A", "RGSTR 1&A");
        auto b = Join("B", "RGSTR 2&A&B");
        if (a) {
            EXPECT_EQ(a->ReceiveBytes(JoinMessage("B").size() + 9), JoinMessage("B") + "RGSTR 1 B");
        }
        return {std::move(a), std::move(b)};
    }

    // Shrinks both buffers of `reader`'s connection, so that what it leaves
    // unread soon waits in its slot's queue.
    static void ShrinkBuffers(Peer& reader) {
        const int served = reader.OtherEndInProcess();
        ASSERT_GE(served, 0);
        const int small = 16384;
        ASSERT_EQ(::setsockopt(served, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        ASSERT_EQ(::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    }

    // `sender` says 200 lines of about 900 bytes, each heard back before the
    // next: 180 KB, beyond two shrunk buffers and below a queue's bound.
    // `relayed` gets what the server sent to everybody.
    static void SayBehindAShrunkReader(Peer& sender, std::string& relayed) {
        for (int sent = 0; sent < 200; ++sent) {
            std::string text = "DATAG A:" + std::to_string(sent) + ":" + std::string(900, 'x');
            ASSERT_TRUE(sender.Send(text));
            relayed += text;
            ASSERT_TRUE(sender.ReceiveUntil([&](const std::string& s) { return s.ends_with(text); }).ends_with(text))
                << "the sender stopped hearing after " << sent;
        }
    }

    static ServerView Window() { return {LinesOf(Form1->RichEdit1->Lines()), Users()}; }
    // The list alone: reading a long log line by line costs its length each time.
    static std::vector<std::string> Users() { return LinesOf(Form1->ListBox1->Items()); }

    // The window once it shows `expected` (or what it shows at the time-out).
    static ServerView WindowOnce(const ServerView& expected) {
        platform::testing::WaitUntil([&] { return Window() == expected; });
        return Window();
    }

    std::vector<Box> Boxes() {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    bool WaitForBoxes(std::size_t count) {
        return platform::testing::WaitUntil([&] { return Boxes().size() >= count; });
    }

private:
    std::mutex mutex_;
    std::vector<Box> boxes_;
};

}  // namespace server_test
