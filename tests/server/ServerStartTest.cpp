// Start-up, the window, the failure paths and the shutdown.
#include "ServerFixture.h"

using namespace server_test;
using platform::testing::Call;
using platform::testing::FailNext;

TEST_F(Server, window_is_built_from_its_form_data) {
    Create();
    EXPECT_STREQ(Form1->ClassName(), "TForm1");
    EXPECT_EQ(Form1->Caption(), cp1251::Literal("Сервер").view());
    EXPECT_EQ(ServerWindow, Form1->Handle());
    EXPECT_EQ((std::vector{Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()}),
              (std::vector{192, 107, 544, 375}));

    struct Control {
        vcl::TControl* control;
        std::vector<int> geometry;  // left, top, width, height, tab order
    };
    for (const auto& [control, geometry] :
         {Control{Form1->Button1, {16, 16, 217, 25, 0}}, Control{Form1->RichEdit1, {8, 48, 409, 289, 1}},
          Control{Form1->ListBox1, {424, 48, 105, 289, 2}}}) {
        EXPECT_EQ((std::vector{control->Left(), control->Top(), control->Width(), control->Height(),
                               control->TabOrder()}),
                  geometry)
            << control->Name;
        EXPECT_TRUE(control->Visible()) << control->Name;
    }
    EXPECT_EQ(Form1->Button1->Text(), cp1251::Literal("Запустить сервер").view());
    EXPECT_EQ(Window(), (ServerView{{""}, {}}));
}

TEST_F(Server, socket_library_that_does_not_start_ends_the_program_without_a_window) {
    FailNext(Call::WSAStartup);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("WSAStartup error. Application failed")});
}

TEST_F(Server, socket_library_of_another_version_ends_the_program_without_a_window) {
    platform::testing::GrantVersion(win::MAKEWORD(2, 2));
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("Windows Socket version not correct. Application failed")});
}

TEST_F(Server, version_two_that_does_not_start_leaves_the_window_open_and_not_listening) {
    Create();
    FailNext(Call::WSAStartup);
    ASSERT_TRUE(Press());
    EXPECT_EQ(Form1->RichEdit1->Text(), "Can't startup Windows Sockets\n");
    EXPECT_FALSE(vcl::Application->Terminated());
    EXPECT_EQ(Peer::Connect(chat::SERVER_PORT, 300ms), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

// A call made to fail and the caption of the box that reports it.
struct Failure {
    Call call;
    const char* caption;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.caption; }

class ServerStartFailure : public Server, public ::testing::WithParamInterface<Failure> {};

TEST_P(ServerStartFailure, shows_its_box_and_ends_the_program) {
    Create();
    FailNext(GetParam().call, win::WSAENETDOWN);
    ASSERT_TRUE(Press());
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox(GetParam().caption)});
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, ServerStartFailure,
                         ::testing::Values(Failure{Call::Socket, "socket error. Application failed"},
                                           Failure{Call::Bind, "bind error. Application failed"},
                                           Failure{Call::Listen, "listen error. Application failed"},
                                           Failure{Call::AsyncSelect,
                                                        "WSAAsyncSelect error. Application failed"}));

TEST_F(Server, busy_port_shows_the_bind_box_and_ends_the_program) {
    auto other = platform::testing::Listener::Listen(chat::SERVER_PORT);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("bind error. Application failed")});
}

TEST_F(Server, failure_to_suspend_accepting_destroys_the_window) {
    ASSERT_TRUE(Start());
    FailNext(Call::AsyncSelect, win::WSAENETDOWN);
    // The pending connection goes with the listening socket, perhaps before it is seen as made.
    auto client = Connect();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("accept error. Application failed")});
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

TEST_F(Server, accept_error_is_appended_to_the_log_and_shown) {
    ASSERT_TRUE(Start());
    auto first = Join("A", "RGSTR 1&A");
    FailNext(Call::Accept, win::WSAEMFILE);
    auto second = Connect();
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("accept error. Application failed", "222Windows Socket Error")});
    EXPECT_EQ(WindowOnce({{"", kJoin + "A", "WSAEMFILE"}, {"A"}}), (ServerView{{"", kJoin + "A", "WSAEMFILE"}, {"A"}}));

    // Accepting goes on once a worker has handled an event.
    first->Send("DATAG A:hi");
    second->Send("RGSTR 1 B");
    EXPECT_NE(second->ReceiveUntil([](const std::string& s) { return s.find(JoinMessage("B")) != std::string::npos; })
                  .find(JoinMessage("B")),
              std::string::npos);
}

TEST_F(Server, accept_with_nothing_pending_is_silent) {
    ASSERT_TRUE(Start());
    FailNext(Call::Accept, win::WSAEWOULDBLOCK);
    auto client = Join("A", "RGSTR 1&A");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Window(), (ServerView{{"", kJoin + "A"}, {"A"}}));
}

TEST_F(Server, worker_that_cannot_start_leaves_its_connection_receiving_but_unread) {
    ASSERT_TRUE(Start());
    FailNext(Call::CreateThread);
    auto unread = Connect();
    ASSERT_TRUE(WaitForBoxes(1));
    const Box threadBox{cp1251::Literal("Ошибка"), cp1251::Literal("Ошибка создания потока"), win::MB_OK, true};
    EXPECT_EQ(Boxes(), std::vector{threadBox});
    unread->Send("RGSTR 1 U");
    auto other = Join("A", "RGSTR 1&A");
    EXPECT_EQ(unread->ReceiveBytes(JoinMessage("A").size()), JoinMessage("A"));
    EXPECT_EQ(Window(), (ServerView{{"", kJoin + "A"}, {"A"}}));
}

class ServerWorkerFailure : public Server, public ::testing::WithParamInterface<Failure> {};

TEST_P(ServerWorkerFailure, shows_its_box_and_the_connection_keeps_its_slot_unread) {
    ASSERT_TRUE(Start());
    FailNext(GetParam().call, win::WSAENOBUFS);
    auto unread = Connect();
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox(GetParam().caption)});
    unread->Send("RGSTR 1 U");
    auto other = Join("A", "RGSTR 1&A");
    EXPECT_EQ(unread->ReceiveBytes(JoinMessage("A").size()), JoinMessage("A"));
    EXPECT_EQ(Window(), (ServerView{{"", kJoin + "A"}, {"A"}}));
}

INSTANTIATE_TEST_SUITE_P(Steps, ServerWorkerFailure,
                         ::testing::Values(Failure{Call::CreateEvent, "WSACreateEvent Error"},
                                           Failure{Call::EventSelect, "WSASelectEvent Error"}));

TEST_F(Server, closing_before_the_start_ends_the_program) {
    Create();
    Form1->Close();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    vcl::Application->DestroyForms();
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

TEST_F(Server, shutdown_with_clients_connected_stops_every_worker_and_closes_every_connection) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    auto b = Join("B", "RGSTR 2&A&B");
    auto silent = Connect();
    a->Send("DATAG A:bye");
    EXPECT_EQ(b->ReceiveBytes(11), "DATAG A:bye");

    vcl::Application->DestroyForms();
    EXPECT_EQ(Workers.Running(), 0);
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
    for (Peer* peer : {a.get(), b.get(), silent.get()}) EXPECT_TRUE(peer->WaitClosed(2s));
}
