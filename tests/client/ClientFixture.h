// The client's form in this process, and a server on 127.0.0.1:5000 played
// by the test. Each test runs in a process of its own, so the client's
// program-wide state starts fresh.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/tcpclient.h"
#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

namespace client_test {

using namespace std::chrono_literals;
using platform::testing::Listener;
using platform::testing::Peer;

inline std::string Utf8(const std::string& ansi) { return cp1251::ToUtf8(ansi); }

inline std::vector<std::string> LinesOf(const vcl::TStrings* strings) {
    std::vector<std::string> lines;
    for (int i = 0; i < strings->Count(); ++i) lines.push_back(strings->Get(i));
    return lines;
}

inline void PrintLines(const std::vector<std::string>& lines, std::ostream* out) {
    *out << "[";
    for (const auto& line : lines) *out << " \"" << Utf8(line) << "\"";
    *out << " ]";
}

// What the chat view shows.
struct ChatView {
    std::vector<std::string> transcript, users;
    friend bool operator==(const ChatView&, const ChatView&) = default;
};

inline void PrintTo(const ChatView& view, std::ostream* out) {
    *out << "transcript ";
    PrintLines(view.transcript, out);
    *out << ", users ";
    PrintLines(view.users, out);
}

inline ChatView View() { return {LinesOf(Form1->Memo1->Lines()), LinesOf(Form1->ListBox1->Items())}; }

// All that the peer receives: at least `size` bytes, and whatever follows
// shortly after (so that a message longer than expected shows).
inline std::string ReceiveAll(Peer& peer, std::size_t size) {
    std::string all = peer.ReceiveUntil([&](const std::string& s) { return s.size() >= size; });
    return all + peer.Drain(100ms);
}

using Box = platform::testing::MessageBoxCall;

inline Box SocketErrorBox(const std::string& caption) {
    return {"Windows Socket Error", caption, win::MB_OK | win::MB_ICONERROR, false};
}

inline const std::string kConnectionLost = cp1251::Literal("Соединение с сервером потеряно");

// Records every message box instead of showing it.
template <class Base>
class BoxRecorder : public Base {
protected:
    void SetUp() override {
        platform::testing::ClearFaults();
        platform::testing::SetMessageBoxPresenter([this](const platform::testing::MessageBoxCall& call) {
            boxes.push_back(call);
            return win::IDOK;
        });
    }
    void TearDown() override {
        platform::testing::SetMessageBoxPresenter(nullptr);
        platform::testing::ClearFaults();
    }

    std::vector<Box> boxes;
};

// The client as WinMain leaves it at the start: library started, login view shown.
template <class Base>
class ClientFixture : public BoxRecorder<Base> {
protected:
    void SetUp() override {
        BoxRecorder<Base>::SetUp();
        // The spelling dictionaries take 0.2 s to load from the login on, and
        // the client waits for them as it ends: a test that does not spell
        // goes without them, unless it names a folder itself.
        ::setenv("DICPATH", "/nonexistent/hunspell", 0);
        vcl::Application->Initialize();
        win::WSADATA data;
        ASSERT_EQ(win::WSAStartup(win::MAKEWORD(1, 1), &data), 0);
        vcl::Application->CreateForm(Form1);
    }
    void TearDown() override {
        if (!vcl::Application->Terminated()) Form1->Close();
        vcl::Application->DestroyForms();
        BoxRecorder<Base>::TearDown();
    }

    void Listen() {
        listener = Listener::Listen(chat::SERVER_PORT);
        ASSERT_NE(listener, nullptr) << "port 5000 is taken";
    }

    // Types into the login boxes (those given) and presses OK.
    void PressOk(const std::optional<std::string>& address = {}, const std::optional<std::string>& name = {}) {
        if (address) Form1->Edit1->SetText(*address);
        if (name) Form1->Edit2->SetText(*name);
        Form1->Button1->Click();
    }

    // Joins as the default user; the server side has read the registration.
    std::unique_ptr<Peer> Join() {
        Listen();
        PressOk();
        auto server = listener->Accept();
        EXPECT_NE(server, nullptr);
        if (server) {
            EXPECT_EQ(ReceiveAll(*server, 14), "RGSTR 1 Tovren");
        }
        return server;
    }

    std::unique_ptr<Listener> listener;
};

using ClientTest = ClientFixture<::testing::Test>;

}  // namespace client_test
