/*
 * Drives the client from its start to its first bytes on the wire, and through the ways a start
 * can fail. The form tests press OK in the login view and then compare three things: the form's
 * state, the message boxes recorded in `boxes`, and what a listening socket receives. A refused
 * name leaves the login view open, while a failed socket call shows one box and ends the program
 * with exit code 0. The last suite calls `WinMain` itself, with a fault set beforehand, because
 * those failures come before any form exists.
 */
#include "ClientFixture.h"

namespace client_test {
namespace {

using platform::testing::Call;
using platform::testing::OwnLines;
using platform::testing::ReportLine;

TEST_F(ClientTest, starts_in_the_login_view_with_the_defaults) {
    EXPECT_EQ(Form1->Caption(), cp1251::Literal("Клиент").view());
    // Looks the window up by class name and CP1251 caption, so a change to either breaks this
    // lookup.
    EXPECT_EQ(win::FindWindowA("TForm1", cp1251::Literal("Клиент").c_str()), Form1->Handle());

    for (vcl::TControl* control : {static_cast<vcl::TControl*>(Form1->Edit1), static_cast<vcl::TControl*>(Form1->Edit2),
                                   static_cast<vcl::TControl*>(Form1->Button1), static_cast<vcl::TControl*>(Form1->Label1),
                                   static_cast<vcl::TControl*>(Form1->Label2)})
        EXPECT_TRUE(control->Visible()) << control->Name;
    for (vcl::TControl* control : {static_cast<vcl::TControl*>(Form1->Memo1), static_cast<vcl::TControl*>(Form1->Memo2),
                                   static_cast<vcl::TControl*>(Form1->ListBox1), static_cast<vcl::TControl*>(Form1->Button2)})
        EXPECT_FALSE(control->Visible()) << control->Name;

    using platform::testing::Inspect;
    // `Inspect` gives UTF-8, hence plain literals here, where `Caption()` above is compared in
    // CP1251.
    EXPECT_EQ(Inspect(*Form1).text, "Клиент");
    EXPECT_EQ(Inspect(*Form1->Label1).text, "Введите IP-адрес сервера");
    EXPECT_EQ(Inspect(*Form1->Button1).text, "Ок");
    // The chat view's controls are in the chain although they are still hidden.
    EXPECT_EQ(platform::testing::TabChain(*Form1),
              (std::vector<std::string>{"Edit1", "Edit2", "Button1", "Memo1", "Memo2", "ListBox1", "Button2"}));
    // What a screen reader calls each control: its caption, its label's text, or its own name.
    std::vector<std::string> names;
    for (const char* name : {"Edit1", "Edit2", "Button1", "Label1", "Label2", "Memo1", "Memo2", "ListBox1", "Button2"})
        names.push_back(name + std::string(" ") + Inspect(*Form1->FindComponent(name)).accessibleName);
    EXPECT_EQ(names, (std::vector<std::string>{"Edit1 Введите IP-адрес сервера", "Edit2 Введите свое имя", "Button1 Ок",
                                               "Label1 Введите IP-адрес сервера", "Label2 Введите свое имя",
                                               "Memo1 Сообщения", "Memo2 Ваше сообщение", "ListBox1 Пользователи",
                                               "Button2 Послать"}));

    EXPECT_EQ(Form1->Edit1->Text(), "127.0.0.1");
    EXPECT_EQ(Form1->Edit2->Text(), "Tovren");
    // Both memos start with one empty line.
    EXPECT_EQ(Form1->Memo1->Lines()->GetText(), "\r\n");
    EXPECT_EQ(Form1->Memo2->Lines()->GetText(), "\r\n");
}

// One login that must succeed, and the exact bytes the server must then receive.
struct RegisterCase {
    const char* label;
    // An empty string differs from none: "" clears the name box, while none leaves "Tovren" in it.
    std::optional<std::string> address, name;  // typed into the boxes; none: the default stays
    std::string registration;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const RegisterCase& c, std::ostream* out) { *out << c.label; }

class ClientRegister : public ClientFixture<::testing::TestWithParam<RegisterCase>> {};

// The listener must be up before OK is pressed, since a connection nobody listens for is refused
// and ends the program.
TEST_P(ClientRegister, ok_switches_views_connects_and_registers) {
    const RegisterCase& c = GetParam();
    Listen();
    PressOk(c.address, c.name);
    auto server = listener->Accept();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(ReceiveAll(*server, c.registration.size()), c.registration);

    EXPECT_FALSE(Form1->Edit1->Visible());
    EXPECT_FALSE(Form1->Button1->Visible());
    EXPECT_TRUE(Form1->Memo1->Visible());
    EXPECT_TRUE(Form1->Button2->Visible());
    EXPECT_TRUE(Form1->Memo2->Focused());  // what the user types next goes into the input box
    EXPECT_TRUE(boxes.empty());

    // The input box holds no more than a chat message that one receive of 1000 bytes takes whole.
    std::string name = c.name.value_or("Tovren");
    // For "Tovren" the prefix "DATAG Tovren:" takes 13 bytes, which leaves 987 of the 1000; with
    // the empty name "DATAG :" takes 7 and leaves 993.
    EXPECT_EQ(static_cast<std::size_t>(Form1->Memo2->MaxLength()),
              chat::kClientReceiveSize - chat::ChatText(name + ":").size());
}

// The Cyrillic name travels as CP1251, one byte a letter, so its registration is 8 + 9 = 17 bytes.
// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Client, ClientRegister,
    ::testing::Values(RegisterCase{"default_name", {}, {}, "RGSTR 1 Tovren"},
                      RegisterCase{"empty_name", {}, "", "RGSTR 1 "},
                      RegisterCase{"name_of_19", {}, "abcdefghijklmnopqrs", "RGSTR 1 abcdefghijklmnopqrs"},
                      RegisterCase{"cyrillic_name", {}, cp1251::Literal("Мирослава"),
                                   "RGSTR 1 " + std::string(cp1251::Literal("Мирослава"))}),
    [](const auto& info) { return std::string(info.param.label); });

// Types one character too many into each box: the 16th of the address and the 20th of the name are
// dropped. The boxes are emptied first so that the defaults don't use up the room.
TEST_F(ClientTest, login_boxes_take_every_dotted_decimal_address_and_names_of_19) {
    Form1->Edit1->SetText("");
    Form1->Edit2->SetText("");
    platform::testing::Type(*Form1->Edit1, "255.255.255.2550");
    platform::testing::Type(*Form1->Edit2, "abcdefghijklmnopqrst");
    EXPECT_EQ(Form1->Edit1->Text(), "255.255.255.255");
    EXPECT_EQ(Form1->Edit2->Text(), "abcdefghijklmnopqrs");

    PressOk();  // nothing listens at the broadcast address
    // The login's values are in these C strings even though the connection fails; the prefix is
    // the name plus a colon, 20 characters at the longest name.
    EXPECT_STREQ(ServerAddress, "255.255.255.255");
    EXPECT_STREQ(UserName, "abcdefghijklmnopqrs");
    EXPECT_STREQ(UserPrefix, "abcdefghijklmnopqrs:");
}

// Names the server would refuse are refused at OK already: the login view
// stays with the name in its box, to be corrected.
TEST_F(ClientTest, ok_refuses_a_name_outside_the_name_rule_and_the_login_view_stays) {
    // Listening from the start lets the `Accept` after the loop show that none of the refused
    // names led to a connection.
    Listen();
    // In CP1251 \xA0 is the no-break space, refused at either end like a plain one, and \xAD is
    // the soft hyphen. "\xA0" "Ann" is split because the hex escape would otherwise take in the A
    // as a further digit. A command is refused inside a name too, as in "xDATAG y". The last name
    // is one over the limit and still reaches the box, as `PressOk` isn't held to the limit on
    // typing.
    const std::string refused[] = {
        "A&B", "a:b", " Ann", "\xA0" "Ann", "Ann ", "Ann\xA0", "a\tb", "Ann\xAD", "xDATAG y", "RGSTR 1 A",
        chat::JoinNotice("X"), chat::LeaveNotice("X"), std::string(chat::kNameLimit + 1, 'n'),
    };
    const Box box{cp1251::Literal("Имя должно быть не длиннее 19 знаков, не содержать \"&\", \":\" и команд "
                                  "\"RGSTR \", \"DATAG \", \"DISCN \", не начинаться и не кончаться пробелом и не "
                                  "начинаться с \"К нам подключился \" или с \"Нас покинул \"."),
                  cp1251::Literal("Имя не принято"), win::MB_OK | win::MB_ICONWARNING, false};
    for (const std::string& name : refused) {
        // Cleared for each name, so that the comparison below demands exactly one box per refusal.
        boxes.clear();
        PressOk({}, name);
        vcl::Application->ProcessMessages();
        EXPECT_EQ(boxes, std::vector<Box>{box}) << Utf8(name);
        EXPECT_TRUE(Form1->Edit2->Visible() && Form1->Button1->Visible()) << Utf8(name);
        EXPECT_FALSE(Form1->Memo1->Visible()) << Utf8(name);
        EXPECT_EQ(Form1->Edit2->Text(), name);
        EXPECT_TRUE(Form1->Edit2->Focused()) << Utf8(name);
        EXPECT_FALSE(vcl::Application->Terminated());
    }
    EXPECT_EQ(listener->Accept(300ms), nullptr);

    // The same form must still log in after all the refusals.
    PressOk({}, "Ann");
    auto server = listener->Accept();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(ReceiveAll(*server, 11), "RGSTR 1 Ann");
}

// One failure between pressing OK and registering, either injected through `fault` or brought
// about by the address or the absent listener.
struct ConnectFailureCase {
    const char* label;
    std::optional<Call> fault;
    bool listening;
    std::string address;
    std::string caption;
    std::optional<std::string> serverSees;  // none: no connection is made
    std::string reported;                   // the line on stderr after the program's name
};

void PrintTo(const ConnectFailureCase& c, std::ostream* out) { *out << c.label; }

class ClientConnectFailure : public ClientFixture<::testing::TestWithParam<ConnectFailureCase>> {};

TEST_P(ClientConnectFailure, shows_the_box_and_ends_the_program) {
    const ConnectFailureCase& c = GetParam();
    if (c.listening) Listen();
    // Set after `Listen` and just before OK, so that the next call of this kind is the client's.
    if (c.fault) platform::testing::FailNext(*c.fault);

    ::testing::internal::CaptureStderr();
    PressOk(c.address);

    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine(c.reported));
    EXPECT_EQ(boxes, std::vector<Box>{SocketErrorBox(c.caption)});
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
    if (!c.listening) return;
    // An expected connection gets up to 5 s; the 300 ms is waited out in full when none comes, so
    // it is kept short.
    auto server = listener->Accept(c.serverSees ? 5s : 300ms);
    if (!c.serverSees) {
        EXPECT_EQ(server, nullptr);
        return;
    }
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(ReceiveAll(*server, c.serverSees->size()), *c.serverSees);
    // After the leave message the client must also close its end.
    EXPECT_TRUE(server->WaitClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Client, ClientConnectFailure,
    ::testing::Values(
        ConnectFailureCase{"socket", Call::Socket, true, "127.0.0.1", "socket error. Application failed", {},
                           "create a socket: Network is down"},
        ConnectFailureCase{"no_server", {}, false, "127.0.0.1", "connect error. Application failed", {},
                           "connect to 127.0.0.1:5000: Connection refused"},
        ConnectFailureCase{"host_name", {}, true, "localhost", "connect error. Application failed", {},
                           "connect to localhost:5000: not an IPv4 address"},
        // Connected but never registered: only the leave message goes out.
        ConnectFailureCase{"async_select", Call::AsyncSelect, true, "127.0.0.1",
                           "WSAAsyncSelect error. Application failed", "DISCN Tovren",
                           "ask for read notices: Network is down"}),
    [](const auto& info) { return std::string(info.param.label); });

struct StartFailureCase {
    const char* label;
    // A function rather than a value, so the fault is set when the case runs and not when the
    // suite is registered; only lambdas without captures convert to it.
    void (*fault)();
    std::string caption;
    std::string reported;  // the line on stderr after the program's name
};

void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.label; }

// Built on `BoxRecorder` rather than `ClientFixture`, as the test runs `WinMain` itself.
class ClientStartFailure : public BoxRecorder<::testing::TestWithParam<StartFailureCase>> {};

TEST_P(ClientStartFailure, shows_the_box_and_ends_with_exit_code_0) {
    GetParam().fault();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, win::SW_SHOWNORMAL), 0);
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), ReportLine(GetParam().reported));
    EXPECT_EQ(boxes, std::vector<Box>{SocketErrorBox(GetParam().caption)});
    // The program ended without leaving a form behind.
    EXPECT_EQ(Form1, nullptr);
}

// `MAKEWORD(2, 0)` puts the major version in the low byte, hence "2.0 granted". Here the start
// itself succeeds, but the client asked for 1.1 and turns down even a higher version.
INSTANTIATE_TEST_SUITE_P(
    Client, ClientStartFailure,
    ::testing::Values(StartFailureCase{"startup", [] { platform::testing::FailNext(Call::WSAStartup); },
                                       "WSAStartup error. Application failed",
                                       "start Windows Sockets 1.1: network subsystem not ready"},
                      StartFailureCase{"version", [] { platform::testing::GrantVersion(win::MAKEWORD(2, 0)); },
                                       "Windows Socket version not correct. Application failed",
                                       "start Windows Sockets 1.1: version 2.0 granted"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace client_test
