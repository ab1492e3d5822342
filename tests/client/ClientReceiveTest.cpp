#include <sys/ioctl.h>

#include <thread>

#include "ClientFixture.h"

namespace client_test {
namespace {

using chat::ChatText;
using chat::JoinNotice;
using chat::LeaveNotice;

std::string Ansi(std::string_view text) { return cp1251::FromUtf8(text); }

struct ReceiveCase {
    const char* label;
    std::vector<std::string> before;  // sent one at a time, each shown before the next
    std::string probe;                // one send; then the server closes
    std::vector<std::string> lines;   // added to the transcript by all of it
    std::vector<std::string> users;
};

void PrintTo(const ReceiveCase& c, std::ostream* out) { *out << c.label; }

class ClientReceive : public ClientFixture<::testing::TestWithParam<ReceiveCase>> {};

// The server's closing ends every case: its notice shows once the probe has
// been read, so a probe that changes nothing needs no time-out.
TEST_P(ClientReceive, shows_what_the_server_sends) {
    const ReceiveCase& c = GetParam();
    auto server = Join();
    ASSERT_NE(server, nullptr);
    for (const std::string& message : c.before) {
        ChatView was = View();
        ASSERT_TRUE(server->Send(message));
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return View() != was; })) << Utf8(message);
    }
    ASSERT_TRUE(server->Send(c.probe));
    server->Close();
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->IndexOf(kConnectionLost) >= 0; }));

    ChatView expected{{""}, c.users};
    expected.transcript.insert(expected.transcript.end(), c.lines.begin(), c.lines.end());
    expected.transcript.push_back(kConnectionLost);
    EXPECT_EQ(View(), expected);
}

// More names, and longer ones, than a fixed table of 100 x 25 would hold.
std::vector<std::string> ManyNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("u" + std::to_string(i));
    names.push_back(std::string(40, 'n'));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += "&" + name;
    return out;
}

const std::string kAnn = "Ann", kMira = Ansi("Мирослава"), kMiraSmall = Ansi("мирослава");

INSTANTIATE_TEST_SUITE_P(
    Client, ClientReceive,
    ::testing::Values(
        ReceiveCase{"user_list_adds_after_present_entries", {"RGSTR 1 D"}, "RGSTR 3&A&B&C", {}, {"D", "A", "B", "C"}},
        ReceiveCase{"registration_adds_duplicate", {"RGSTR 1 A"}, "RGSTR 1 A", {}, {"A", "A"}},
        ReceiveCase{"empty_registration_adds_empty_name", {}, "RGSTR 1 ", {}, {""}},
        ReceiveCase{"short_list_adds_empty_name", {}, "RGSTR x", {}, {""}},
        ReceiveCase{"long_list_of_long_names_added_whole", {}, "RGSTR 121" + Joined(ManyNames()), {}, ManyNames()},
        ReceiveCase{"list_of_ten_skips_whole_count", {}, "RGSTR 10&A&B&C&D&E&F&G&H&I&J", {},
                    {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
        ReceiveCase{"chat_text_is_second_line", {}, "DATAG hello", {"hello"}, {}},
        ReceiveCase{"chat_text_in_order", {"DATAG one"}, "DATAG two", {"one", "two"}, {}},
        ReceiveCase{"empty_chat_text", {}, "DATAG ", {""}, {}},
        ReceiveCase{"chat_text_with_line_breaks", {}, "DATAG a\r\nb\r\n", {"a", "b", ""}, {}},
        ReceiveCase{"departure_deletes_first_match_ignoring_case", {"RGSTR 2&Ann&ann"}, "DISCN ann", {}, {"ann"}},
        ReceiveCase{"second_departure_deletes_the_other", {"RGSTR 2&Ann&ann", "DISCN ann"}, "DISCN ann", {}, {}},
        ReceiveCase{"cyrillic_departure_ignores_case", {"RGSTR 2&" + kMira + "&" + kMiraSmall},
                    "DISCN " + Ansi("МИРОСЛАВА"), {}, {kMiraSmall}},
        ReceiveCase{"departure_of_unlisted_name", {"RGSTR 1 Ann"}, "DISCN Bob", {}, {kAnn}},
        ReceiveCase{"lower_case_tag_ignored", {}, "datag hi", {}, {}},
        ReceiveCase{"tag_without_blank_ignored", {}, "RGSTRX1 A", {}, {}},
        ReceiveCase{"text_shorter_than_tag_ignored", {}, "DATAG", {}, {}},
        ReceiveCase{"unknown_tag_ignored", {}, "HELLO world", {}, {}},
        // Messages that arrive in one receive: every tag starts one.
        ReceiveCase{"join_notice_and_user_list", {}, ChatText(JoinNotice("Tovren")) + "RGSTR 2&Ann&Tovren",
                    {JoinNotice("Tovren")}, {"Ann", "Tovren"}},
        ReceiveCase{"leave_notice_and_departure", {"RGSTR 2&Ann&Bob"}, ChatText(LeaveNotice("Bob")) + "DISCN Bob",
                    {LeaveNotice("Bob")}, {"Ann"}},
        ReceiveCase{"line_notice_registration_line", {"RGSTR 1 Ann"},
                    "DATAG Bob:first line" + ChatText(JoinNotice("Cid")) + "RGSTR 1 Cid" + "DATAG Cid:hi",
                    {"Bob:first line", JoinNotice("Cid"), "Cid:hi"}, {kAnn, "Cid"}},
        ReceiveCase{"line_leave_notice_departure_registration", {"RGSTR 2&A&B"},
                    "DATAG A:a0" + ChatText(LeaveNotice("A")) + "DISCN A" + "RGSTR 1 " + kMira,
                    {"A:a0", LeaveNotice("A")}, {"B", kMira}},
        ReceiveCase{"five_lines", {}, "DATAG 1DATAG 2DATAG 3DATAG 4DATAG 5", {"1", "2", "3", "4", "5"}, {}},
        ReceiveCase{"join_notice_and_list_ending_in_another_name", {},
                    ChatText(JoinNotice("Bob")) + "RGSTR 2&Bob&Ann", {JoinNotice("Bob")}, {"Bob", kAnn}},
        // What a server that relays texts unchanged costs: a tag inside a text splits it.
        ReceiveCase{"chat_line_containing_a_registration", {}, "DATAG Ann:RGSTR 1 Ann", {"Ann:"}, {kAnn}},
        ReceiveCase{"inner_tag_with_no_break_space_stays_in_the_line", {}, "DATAG Ann:see DATAG\xA0x",
                    {"Ann:see DATAG\xA0x"}, {}},
        ReceiveCase{"lower_case_tag_inside_stays_in_the_line", {}, "DATAG a datag b", {"a datag b"}, {}},
        ReceiveCase{"bytes_before_the_first_tag_ignored", {}, "noise DATAG hi", {"hi"}, {}},
        ReceiveCase{"text_ends_at_a_nul", {}, std::string("DATAG a\0b", 9) + "DATAG c", {"a", "c"}, {}},
        ReceiveCase{"message_longer_than_one_receive_shows_whole", {}, "DATAG " + std::string(2500, 'x'),
                    {std::string(2500, 'x')}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A piece without a tag continues the line held from the receive before; the
// line shows after the quiet time, with no further message and no close.
TEST_F(ClientTest, a_line_in_two_pieces_shows_once) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Send("DATAG Ann:hel"));
    platform::testing::Pump(10ms);
    EXPECT_EQ(View(), (ChatView{{""}, {}})) << "a piece shown before its line is whole";
    ASSERT_TRUE(server->Send("lo there"));
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->Count() > 1; }));
    platform::testing::Pump(200ms);
    EXPECT_EQ(View(), (ChatView{{"", "Ann:hello there"}, {}}));
}

// Bytes in the client's socket not yet taken; -1 if that cannot be read.
int Unread(int fd) {
    int size = 0;
    return ::ioctl(fd, FIONREAD, &size) == 0 ? size : -1;
}

// Waits, without running the event loop, until `size` bytes are unread.
bool WaitUnread(int fd, int size) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms))
        if (Unread(fd) >= size) return true;
    return false;
}

void Deliver(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam = 0) {
    vcl::TMessage message{msg, wParam, lParam, 0};
    Form1->Dispatch(&message);
}

// A main thread busy for longer than the quiet time, while the rest of the
// held line already waits in the socket: when the quiet timer is handled
// before the socket's notice, the rest still joins the line. The event loop
// does not run until the timer has been handled, so nothing else comes between.
TEST_F(ClientTest, a_line_whose_rest_came_during_a_stall_shows_whole) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    const int client = server->OtherEndInProcess();
    ASSERT_GE(client, 0);

    ASSERT_TRUE(server->Send("DATAG Ann:hel"));
    ASSERT_TRUE(WaitUnread(client, 13));
    Deliver(WM_SOCKET, ServerSocket, win::WSAMAKESELECTREPLY(win::FD_READ, 0));
    ASSERT_EQ(Unread(client), 0);
    ASSERT_EQ(View(), (ChatView{{""}, {}})) << "a piece shown before its line is whole";

    ASSERT_TRUE(server->Send("lo there"));
    ASSERT_TRUE(WaitUnread(client, 8));
    std::this_thread::sleep_for(chat::StreamReader::kQuietTime + 30ms);
    Deliver(win::WM_TIMER, kQuietTimer);
    EXPECT_EQ(Unread(client), 0) << "the quiet timer left the rest in the socket";

    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->Count() > 1; }));
    platform::testing::Pump(200ms);
    EXPECT_EQ(View(), (ChatView{{"", "Ann:hello there"}, {}}));
}

// The transcript's own indentation: a further line of one text never reads
// as a line of somebody else's.
TEST_F(ClientTest, further_lines_of_one_text_are_indented_in_the_transcript) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Send("DATAG Ann:hi\r\nBob:I am Bob"));
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->Count() == 3; }));
    // The form data's empty line, the text's two lines, the empty last line.
    EXPECT_EQ(platform::testing::Indents(*Form1->Memo1), "0|0|2|0");
}

struct LossCase {
    const char* label;
    void (Peer::*end)();
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.label; }

class ClientServerGone : public ClientFixture<::testing::TestWithParam<LossCase>> {};

TEST_P(ClientServerGone, tells_the_user_once_and_keeps_the_typed_text) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    Form1->Memo2->Lines()->SetText("not sent yet");

    ((*server).*GetParam().end)();
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->IndexOf(kConnectionLost) >= 0; }));
    // A further notification of the same loss.
    win::PostMessageA(Form1->Handle(), WM_SOCKET, ServerSocket, win::WSAMAKESELECTREPLY(win::FD_READ, 0));
    vcl::Application->ProcessMessages();

    EXPECT_EQ(View(), (ChatView{{"", kConnectionLost}, {}}));
    EXPECT_FALSE(Form1->Button2->Enabled());
    Form1->Button2->Click();
    EXPECT_EQ(Form1->Memo2->Lines()->GetText(), "not sent yet");
    EXPECT_FALSE(vcl::Application->Terminated());

    // Closing still ends the program; the leave message is lost unseen.
    Form1->Close();
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Client, ClientServerGone,
                         ::testing::Values(LossCase{"server_closes", &Peer::Close},
                                           LossCase{"connection_reset", &Peer::Reset}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace client_test
