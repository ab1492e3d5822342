// Start-up, the window, the failure paths and the shutdown.
#include "ServerFixture.h"

using namespace server_test;
using platform::testing::Call;
using platform::testing::FailNext;
using platform::testing::OwnLines;
using platform::testing::ReportLine;

TEST_F(Server, window_is_built_from_its_form_data) {
    // Create only builds the window; nothing listens until the button is pressed, so the state
    // checked here is the one before any start.
    Create();
    EXPECT_STREQ(Form1->ClassName(), "TForm1");
    EXPECT_EQ(Form1->Caption(), cp1251::Literal("Сервер").view());
    EXPECT_EQ(ServerWindow, Form1->Handle());
    // The four numbers are compared as one vector, so that a failure prints the whole geometry and
    // not just the first value that differs.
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
    // The expected view is a log of one empty line and no users. That empty line stays first in
    // the log of a running server too, hence the leading "" in the views below.
    EXPECT_EQ(Window(), (ServerView{{""}, {}}));

    // What a screen reader calls each control.
    std::vector<std::string> names;
    // The element type is spelled out because a braced list deduces its type only when all its
    // elements have the same one; here each is taken as a pointer to the base class.
    for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{Form1->Button1, Form1->RichEdit1, Form1->ListBox1})
        names.push_back(control->Name + " " + platform::testing::Inspect(*control).accessibleName);
    EXPECT_EQ(names, (std::vector<std::string>{"Button1 Запустить сервер", "RichEdit1 Журнал", "ListBox1 Пользователи"}));
}

TEST_F(Server, once_listening_it_says_where_on_stdout) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(Start());
    const std::string said = ::testing::internal::GetCapturedStdout();
    // The program's own name comes from the C library, so the expected start follows whatever the
    // test binary is called.
    const std::string start = std::string(program_invocation_short_name) + ": listening on port 5000 (";
    EXPECT_EQ(said.substr(0, start.size()), start);
    EXPECT_NE(said.find("127.0.0.1"), std::string::npos) << said;
    // The first ")\n" must also be the last two characters: the address list closes once and
    // nothing is printed after it.
    EXPECT_EQ(said.find(")\n"), said.size() - 2) << said;
}

// The backlog of this process's listening socket on that port, as the kernel
// keeps it; -1 if none listens (ListenBacklog.cpp: POSIX's names beside the
// socket library's clash).
int ListenBacklog(unsigned short port);

TEST_F(Server, listens_with_a_queue_of_one) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(ListenBacklog(chat::SERVER_PORT), 1);
}

TEST_F(Server, socket_library_that_does_not_start_ends_the_program_without_a_window) {
    // Armed before WinMain, so the failure hits the very first start of the socket library, which
    // comes ahead of the form. That is why Form1 is still null afterwards.
    FailNext(Call::WSAStartup);
    ::testing::internal::CaptureStderr();
    // WinMain is called directly because this path ends before there is a window for the fixture
    // to work with. It returns 0 on failure as well, so only the box and the stderr line tell what
    // happened.
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("start Windows Sockets 1.1: network subsystem not ready"));
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("WSAStartup error. Application failed")});
}

TEST_F(Server, socket_library_of_another_version_ends_the_program_without_a_window) {
    // Here WSAStartup itself succeeds and grants 2.2 where 1.1 was asked for. The refusal
    // therefore comes from comparing the granted version with the requested one, not from an error
    // code.
    platform::testing::GrantVersion(win::MAKEWORD(2, 2));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("start Windows Sockets 1.1: version 2.2 granted"));
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("Windows Socket version not correct. Application failed")});
}

TEST_F(Server, version_two_that_does_not_start_leaves_the_window_open_and_not_listening) {
    Create();
    // Armed after Create, so it strikes the start of the library that the button press makes.
    // Unlike a failure in WinMain, this one goes to the log alone: no box, and the program keeps
    // running.
    FailNext(Call::WSAStartup);
    ASSERT_TRUE(Press());
    EXPECT_EQ(Form1->RichEdit1->Text(), "Can't startup Windows Sockets\n");
    EXPECT_FALSE(vcl::Application->Terminated());
    // A null peer after 300 ms shows that the press stopped before the port was opened.
    EXPECT_EQ(Peer::Connect(chat::SERVER_PORT, 300ms), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

// A call made to fail, the caption of the box that reports it and the line on stderr.
struct Failure {
    // Also the parameter of the worker failures further down; there the caption belongs to a box
    // that does not end the program.
    Call call;
    const char* caption;
    const char* reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Failure.
// Without it a failing case would be named by a dump of the struct's bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.caption; }

class ServerStartFailure : public Server, public ::testing::WithParamInterface<Failure> {};

TEST_P(ServerStartFailure, shows_its_box_and_ends_the_program) {
    Create();
    // Armed between Create and Press, so the failure falls on the first call of its kind that the
    // button press makes.
    FailNext(GetParam().call, win::WSAENETDOWN);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Press());
    // The press returning is not yet the end of the program, so termination is waited for before
    // stderr and the boxes are read.
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine(GetParam().reported));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox(GetParam().caption)});
    // A failed start still exits with 0; a caller cannot tell it from a normal end by the exit
    // code.
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

// One row for each step of the start, in the order the server reaches them. The stderr text is the
// step followed by the wording of WSAENETDOWN, the error the test injects for every row.
INSTANTIATE_TEST_SUITE_P(Steps, ServerStartFailure,
                         ::testing::Values(Failure{Call::Socket, "socket error. Application failed",
                                                   "create a socket: Network is down"},
                                           Failure{Call::Bind, "bind error. Application failed",
                                                   "bind to port 5000: Network is down"},
                                           Failure{Call::Listen, "listen error. Application failed",
                                                   "listen on port 5000: Network is down"},
                                           Failure{Call::AsyncSelect, "WSAAsyncSelect error. Application failed",
                                                   "ask for connection notices: Network is down"}));

TEST_F(Server, busy_port_shows_the_bind_box_and_ends_the_program) {
    // A real listener takes the port, so the error comes from the system's own bind. That is why
    // the line on stderr ends in "Address already in use" and not in the injected "Network is
    // down".
    auto other = platform::testing::Listener::Listen(chat::SERVER_PORT);
    ASSERT_NE(other, nullptr);
    ::testing::internal::CaptureStderr();
    // Start succeeds even though the bind fails: it vouches for the press, not for a listening
    // server. Tests that need the port must find that out by connecting.
    ASSERT_TRUE(Start());
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("bind to port 5000: Address already in use"));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("bind error. Application failed")});
}

TEST_F(Server, failure_to_suspend_accepting_destroys_the_window) {
    ASSERT_TRUE(Start());
    // The AsyncSelect call that asks for connection notices has already been made by Start, so the
    // next one is the call that suspends accepting when a client arrives.
    FailNext(Call::AsyncSelect, win::WSAENETDOWN);
    ::testing::internal::CaptureStderr();
    // The pending connection goes with the listening socket, perhaps before it is seen as made.
    auto client = Connect();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("suspend accepting: Network is down"));
    // The caption is the same as for a failed accept, yet this failure ends the program and that
    // one does not. Only the stderr line and the box's other text tell them apart.
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("accept error. Application failed")});
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

TEST_F(Server, accept_error_is_appended_to_the_log_and_shown) {
    ASSERT_TRUE(Start());
    auto first = Join("A", "RGSTR 1&A");
    // Armed after A has joined, so that A's own accept is not the one that fails.
    FailNext(Call::Accept, win::WSAENOBUFS);
    ::testing::internal::CaptureStderr();
    auto second = Connect();
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("accept a connection: No buffer space available"));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox("accept error. Application failed", "222Windows Socket Error")});
    // The error's name follows A's join in the log, and the user list still holds A alone, because
    // the second connection has not been accepted.
    EXPECT_EQ(WindowOnce({{"", kJoin + "A", "WSAENOBUFS"}, {"A"}}), (ServerView{{"", kJoin + "A", "WSAENOBUFS"}, {"A"}}));

    // Accepting goes on a second later, whatever the workers do meanwhile.
    first->Send("DATAG A:hi");
    // The failed accept left this connection in the listening queue, so the client need not
    // connect again. Its name waits in the socket until the server accepts and reads it.
    second->Send("RGSTR 1 B");
    // A's line may arrive ahead of the join notice, so the stream is read until the notice turns
    // up. The result is searched once more because the wait can also end without it.
    EXPECT_NE(second->ReceiveUntil([](const std::string& s) { return s.find(JoinMessage("B")) != std::string::npos; })
                  .find(JoinMessage("B")),
              std::string::npos);
}

TEST_F(Server, accept_recovers_a_second_after_each_error_with_nobody_connected) {
    ASSERT_TRUE(Start());
    // Two failures in a row: the first retry fails as well, and only the third accept takes the
    // client. Nobody else is connected, so no other traffic can prompt the retries.
    FailNext(Call::Accept, win::WSAENOBUFS, 2);
    const auto start = std::chrono::steady_clock::now();
    auto client = Connect();
    ASSERT_NE(client, nullptr);
    client->Send("RGSTR 1 A");
    const std::string expected = JoinMessage("A") + "RGSTR 1&A";
    // The limit of 5 s has to cover both rests of a second each, with room to spare.
    EXPECT_EQ(client->ReceiveBytes(expected.size(), 5s), expected);
    // Two errors, each followed by a second's rest: no busy loop.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    const Box box = SocketErrorBox("accept error. Application failed", "222Windows Socket Error");
    EXPECT_EQ(Boxes(), (std::vector{box, box}));
    ServerView shown{{"", "WSAENOBUFS", "WSAENOBUFS", kJoin + "A"}, {"A"}};
    EXPECT_EQ(WindowOnce(shown), shown);
}

// Drawing a box needs descriptors that a full table cannot give: none is
// shown. The pending connection is taken through the reserve and closed at
// once, the log and stderr tell it once while the table stays full, and
// accepting goes on without a pause.
TEST_F(Server, full_descriptor_table_sheds_pending_connections_without_a_box) {
    ASSERT_TRUE(Start());
    auto first = Join("A", "RGSTR 1&A");
    ::testing::internal::CaptureStderr();
    using platform::testing::StreamEnd;
    for (int i = 0; i < 2; ++i) {
        // Armed anew in each round, so each of the two connections meets exactly one failed
        // accept.
        FailNext(Call::Accept, win::WSAEMFILE);
        auto shed = Connect();
        ASSERT_NE(shed, nullptr);
        // An orderly end with no bytes: the shed client sees a plain close, neither a reset nor a
        // notice.
        EXPECT_EQ(shed->ReceiveToEnd(1s), (StreamEnd{"", StreamEnd::How::Orderly})) << i;
    }
    const auto start = std::chrono::steady_clock::now();
    auto next = Join("B", "RGSTR 2&A&B");
    ASSERT_NE(next, nullptr);
    // Other accept errors rest for a second, so a join within 500 ms proves that this one does
    // not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // Two connections were shed, but one line is expected, just as WSAEMFILE stands once in the
    // log below.
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine("accept a connection: Too many open files"));
    EXPECT_TRUE(Boxes().empty());
    ServerView shown{{"", kJoin + "A", "WSAEMFILE", kJoin + "B"}, {"A", "B"}};
    EXPECT_EQ(WindowOnce(shown), shown);
}

TEST_F(Server, accept_with_nothing_pending_is_silent) {
    ASSERT_TRUE(Start());
    // This error only means that there is nothing to accept at the moment. The client is in fact
    // still queued and must get in, with no trace in the log.
    FailNext(Call::Accept, win::WSAEWOULDBLOCK);
    auto client = Join("A", "RGSTR 1&A");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Window(), (ServerView{{"", kJoin + "A"}, {"A"}}));
}

// A worker that cannot start loses no slot: its connection is closed. Of
// failures in a row one box is shown at a time; each is told on stderr.
TEST_F(Server, worker_that_cannot_start_frees_its_slot_and_one_box_shows_at_a_time) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    ASSERT_NE(a, nullptr);
    // Three failures, one for the connection made below and two for those made while its box is
    // open.
    FailNext(Call::CreateThread, 0, 3);
    std::vector<std::unique_ptr<Peer>> failed;
    std::vector<Box> boxes;
    platform::testing::SetMessageBoxPresenter([&](const Box& box) {
        // The presenter stands in for the open box, and the server waits in it until it returns.
        // Only the first call makes connections; otherwise a second box, if one came, would start
        // more of them.
        boxes.push_back(box);
        // While the first box is open, two more connections fail the same
        // way: A's lines let the server accept them.
        if (boxes.size() == 1)
            for (int i = 0; i < 2; ++i) {
                failed.push_back(Connect());
                a->Send("DATAG A:" + std::to_string(i));
                // Messages must be handled while the box is still open, or the two new failures
                // would only come after it had closed and could show boxes of their own.
                platform::testing::Pump(300ms);
            }
        return win::IDOK;
    });
    ::testing::internal::CaptureStderr();
    failed.push_back(Connect());
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return failed.size() == 3 && !boxes.empty(); }));
    // Closed (a line of A's may have reached one while it held its slot).
    for (auto& peer : failed) {
        ASSERT_NE(peer, nullptr);
        // Either an orderly end or a reset will do; what matters is that the connection does not
        // stay open.
        EXPECT_NE(peer->ReceiveToEnd(2s).how, platform::testing::StreamEnd::How::Open);
        // The server runs inside the test process, so a socket it had forgotten to close would
        // still be found here.
        EXPECT_EQ(peer->OtherEndInProcess(), -1);
    }
    const std::string line = ReportLine("start a worker thread: Resource temporarily unavailable");
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), line + line + line);
    const Box threadBox{cp1251::Literal("Ошибка"), cp1251::Literal("Ошибка создания потока"), win::MB_OK, true};
    EXPECT_EQ(boxes, std::vector{threadBox});
    // A leaves, and its departure has gone out to all once its stream ends.
    ASSERT_TRUE(a->Send("DISCN A"));
    ASSERT_NE(a->ReceiveToEnd().how, platform::testing::StreamEnd::How::Open);
    ASSERT_TRUE(Users().empty());

    // Every slot is there for the next ten.
    std::vector<std::unique_ptr<Peer>> clients;
    std::string list;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "U" + std::to_string(i);
        // The list grows by one name a round: U0 expects "RGSTR 1&U0", U1 expects "RGSTR 2&U0&U1".
        // A slot lost to one of the three failures would make the last join fail.
        list += "&" + name;
        clients.push_back(Join(name, "RGSTR " + std::to_string(i + 1) + list));
        ASSERT_NE(clients.back(), nullptr);
    }
    EXPECT_EQ(Users().size(), 10u);
}

class ServerWorkerFailure : public Server, public ::testing::WithParamInterface<Failure> {};

TEST_P(ServerWorkerFailure, shows_its_box_and_the_connection_keeps_its_slot_unread) {
    ASSERT_TRUE(Start());
    FailNext(GetParam().call, win::WSAENOBUFS);
    ::testing::internal::CaptureStderr();
    // This connection is accepted, but its worker cannot set up its socket events and so never
    // learns that there is something to read.
    auto unread = Connect();
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine(GetParam().reported));
    EXPECT_EQ(Boxes(), std::vector{SocketErrorBox(GetParam().caption)});
    unread->Send("RGSTR 1 U");
    auto other = Join("A", "RGSTR 1&A");
    // The unread connection still gets what is sent to all, which shows that it kept its slot. Its
    // own name was never read, so the list sent to A counts one user.
    EXPECT_EQ(unread->ReceiveBytes(JoinMessage("A").size()), JoinMessage("A"));
    EXPECT_EQ(Window(), (ServerView{{"", kJoin + "A"}, {"A"}}));
}

// The captions must match the server's text letter by letter, including "WSASelectEvent" for the
// call that is armed as EventSelect.
INSTANTIATE_TEST_SUITE_P(Steps, ServerWorkerFailure,
                         ::testing::Values(Failure{Call::CreateEvent, "WSACreateEvent Error",
                                                   "create a socket event: No buffer space available"},
                                           Failure{Call::EventSelect, "WSASelectEvent Error",
                                                   "select socket events: No buffer space available"}));

TEST_F(Server, closing_before_the_start_ends_the_program) {
    Create();
    // The window is closed without a press, so the shutdown has to cope with no listening socket
    // and no workers.
    Form1->Close();
    EXPECT_TRUE(platform::testing::WaitUntil([] { return vcl::Application->Terminated(); }));
    vcl::Application->DestroyForms();
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

TEST_F(Server, shutdown_with_clients_connected_stops_every_worker_and_closes_every_connection) {
    ASSERT_TRUE(Start());
    auto a = Join("A", "RGSTR 1&A");
    auto b = Join("B", "RGSTR 2&A&B");
    // A client that never sends a name holds a connection without being a user; the shutdown must
    // close it as well.
    auto silent = Connect();
    a->Send("DATAG A:bye");
    // The 11 bytes are the length of "DATAG A:bye". Receiving them shows that the server is
    // relaying right up to the shutdown.
    EXPECT_EQ(b->ReceiveBytes(11), "DATAG A:bye");

    vcl::Application->DestroyForms();
    // Checked with no wait, so every worker must have ended by the time DestroyForms returns.
    EXPECT_EQ(Workers.Running(), 0);
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
    for (Peer* peer : {a.get(), b.get(), silent.get()}) EXPECT_TRUE(peer->WaitClosed(2s));
}
