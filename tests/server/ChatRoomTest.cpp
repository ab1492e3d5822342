// The server's request decisions, without window or sockets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/Cp1251.h"
#include "server/ChatRoom.h"

namespace {

using Step = ChatRoom::Step;
using Kind = ChatRoom::Step::Kind;
using Steps = ChatRoom::Steps;
using Entry = ChatRoom::Entry;

constexpr ChatRoom::Connection A = 11, B = 12, C = 13;

const std::string kJoin = cp1251::Literal("К нам подключился ");
const std::string kLeave = cp1251::Literal("Нас покинул ");

Step Log(std::string text) { return {.kind = Kind::Log, .text = std::move(text)}; }
Step Add(std::string name) { return {.kind = Kind::AddUser, .text = std::move(name)}; }
Step Delete(int index) { return {.kind = Kind::DeleteUser, .index = index}; }
Step ToAll(std::string text) { return {.kind = Kind::SendAll, .text = std::move(text)}; }
Step ToSender(std::string text) { return {.kind = Kind::SendSender, .text = std::move(text)}; }
Step ToListed(std::string text, std::vector<ChatRoom::Connection> to) {
    return {.kind = Kind::SendListed, .text = std::move(text), .to = std::move(to)};
}
Step Close() { return {.kind = Kind::CloseSender}; }

// The steps of a registration of `name` whose list message is `list`.
Steps Registration(const std::string& name, const std::string& list, std::vector<ChatRoom::Connection> others) {
    return {ToAll("DATAG " + kJoin + name), Log(kJoin + name), Add(name), ToSender(list),
            ToListed("RGSTR 1 " + name, std::move(others))};
}

struct Input {
    ChatRoom::Connection from;
    std::string text;
};

struct Case {
    const char* what;
    std::vector<Input> before;  // what the room has seen already
    Input input;
    Steps steps;                // what the input leads to
    std::vector<Entry> users;   // the user list after it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

}  // namespace

std::ostream& operator<<(std::ostream& out, const ChatRoom::Entry& entry) {
    return out << '"' << cp1251::ToUtf8(entry.name) << "\" of " << entry.owner;
}

class ChatRoomCases : public ::testing::TestWithParam<Case> {};

TEST_P(ChatRoomCases, input_leads_to_these_steps_and_users) {
    const Case& c = GetParam();
    ChatRoom room;
    for (const Input& input : c.before) room.Receive(input.from, input.text);
    EXPECT_EQ(room.Receive(c.input.from, c.input.text), c.steps);
    EXPECT_EQ(room.Users(), c.users);
}

const std::vector<Input> kAandB = {{A, "RGSTR 1 A"}, {B, "RGSTR 1 B"}};
const std::vector<Entry> kUsersAandB = {{"A", A}, {"B", B}};

INSTANTIATE_TEST_SUITE_P(
    Ignored, ChatRoomCases,
    ::testing::Values(Case{"empty text", kAandB, {A, ""}, {}, kUsersAandB},
                      Case{"shorter than a tag", kAandB, {A, "DATAG"}, {}, kUsersAandB},
                      Case{"tag without its blank", kAandB, {A, "RGSTRx1 C"}, {}, kUsersAandB},
                      Case{"tag in small letters", kAandB, {A, "datag A:hi"}, {}, kUsersAandB},
                      Case{"unknown tag", kAandB, {A, "HELLO A:hi"}, {}, kUsersAandB},
                      Case{"chat text with an empty payload", kAandB, {A, "DATAG "}, {}, kUsersAandB},
                      Case{"chat text under another's name", kAandB, {B, "DATAG A:forged"}, {}, kUsersAandB},
                      Case{"chat text without the colon", kAandB, {A, "DATAG A hi"}, {}, kUsersAandB},
                      Case{"chat text under a longer name", kAandB, {A, "DATAG AB:hi"}, {}, kUsersAandB},
                      Case{"names compare by case", kAandB, {A, "DATAG a:hi"}, {}, kUsersAandB},
                      Case{"chat text of an unregistered connection", kAandB, {C, "DATAG C:hi"}, {},
                           kUsersAandB}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Handled, ChatRoomCases,
    ::testing::Values(
        Case{"first registration", {}, {A, "RGSTR 1 A"}, Registration("A", "RGSTR 1&A", {}), {{"A", A}}},
        Case{"second user: list to the newcomer, registration to the first",
             {{A, "RGSTR 1 A"}},
             {B, "RGSTR 1 B"},
             Registration("B", "RGSTR 2&A&B", {A}),
             kUsersAandB},
        Case{"registration is forwarded only to registered connections",
             {{A, "RGSTR 1 A"}},
             {C, "RGSTR 1 C"},
             Registration("C", "RGSTR 2&A&C", {A}),
             {{"A", A}, {"C", C}}},
        Case{"empty name", {}, {A, "RGSTR 1 "}, Registration("", "RGSTR 1&", {}), {{"", A}}},
        Case{"payload too short for a name",
             {},
             {A, "RGSTR 1"},
             {ToAll("DATAG " + kJoin), Log(kJoin), Add(""), ToSender("RGSTR 1&"), ToListed("RGSTR 1", {})},
             {{"", A}}},
        Case{"ten users",
             {{1, "RGSTR 1 U1"}, {2, "RGSTR 1 U2"}, {3, "RGSTR 1 U3"}, {4, "RGSTR 1 U4"}, {5, "RGSTR 1 U5"},
              {6, "RGSTR 1 U6"}, {7, "RGSTR 1 U7"}, {8, "RGSTR 1 U8"}, {9, "RGSTR 1 U9"}},
             {10, "RGSTR 1 U10"},
             Registration("U10", "RGSTR 10&U1&U2&U3&U4&U5&U6&U7&U8&U9&U10", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
             {{"U1", 1}, {"U2", 2}, {"U3", 3}, {"U4", 4}, {"U5", 5}, {"U6", 6}, {"U7", 7}, {"U8", 8}, {"U9", 9},
              {"U10", 10}}},
        Case{"duplicate names are owned apart",
             {{A, "RGSTR 1 X"}},
             {B, "RGSTR 1 X"},
             Registration("X", "RGSTR 2&X&X", {A}),
             {{"X", A}, {"X", B}}},
        Case{"chat text", kAandB, {A, "DATAG A:hi"}, {Log("A:hi"), ToAll("DATAG A:hi")}, kUsersAandB},
        Case{"chat text of the second name of a connection",
             {{A, "RGSTR 1 A"}, {A, "RGSTR 1 Z"}},
             {A, "DATAG Z:hi\r\nthere"},
             {Log("Z:hi\r\nthere"), ToAll("DATAG Z:hi\r\nthere")},
             {{"A", A}, {"Z", A}}},
        Case{"chat text of an empty name", {{A, "RGSTR 1 "}}, {A, "DATAG :hi"}, {Log(":hi"), ToAll("DATAG :hi")},
             {{"", A}}},
        Case{"long chat text is cut to one client receive",
             kAandB,
             {A, "DATAG A:" + std::string(4992, 'x')},
             {Log("A:" + std::string(992, 'x')), ToAll("DATAG A:" + std::string(992, 'x'))},
             kUsersAandB},
        Case{"departure: own notice to all, then the departure to the rest",
             kAandB,
             {A, "DISCN A"},
             {Delete(0), Log(kLeave + "A"), ToAll("DATAG " + kLeave + "A"), Close(), ToAll("DISCN A")},
             {{"B", B}}},
        Case{"departure under another's name removes only the sender's own entry",
             kAandB,
             {B, "DISCN A"},
             {Delete(1), Log(kLeave + "B"), ToAll("DATAG " + kLeave + "B"), Close(), ToAll("DISCN B")},
             {{"A", A}}},
        Case{"of two users with one name, the leaver's entry goes",
             {{A, "RGSTR 1 X"}, {B, "RGSTR 1 X"}},
             {B, "DISCN X"},
             {Delete(1), Log(kLeave + "X"), ToAll("DATAG " + kLeave + "X"), Close(), ToAll("DISCN X")},
             {{"X", A}}},
        Case{"a connection that registered twice leaves with both names",
             {{A, "RGSTR 1 A"}, {B, "RGSTR 1 B"}, {A, "RGSTR 1 A2"}},
             {A, "DISCN A"},
             {Delete(0), Log(kLeave + "A"), ToAll("DATAG " + kLeave + "A"), Delete(1), Log(kLeave + "A2"),
              ToAll("DATAG " + kLeave + "A2"), Close(), ToAll("DISCN A"), ToAll("DISCN A2")},
             {{"B", B}}},
        Case{"an unregistered connection leaves without a notice", kAandB, {C, "DISCN A"}, {Close()},
             kUsersAandB}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ChatRoom, second_registration_of_a_connection_reaches_only_the_others) {
    ChatRoom room;
    room.Receive(A, "RGSTR 1 A");
    room.Receive(B, "RGSTR 1 B");
    EXPECT_EQ(room.Receive(A, "RGSTR 1 A2"), Registration("A2", "RGSTR 3&A&B&A2", {B}));
}

TEST(ChatRoom, a_connection_that_ends_leaves_as_if_it_had_asked) {
    ChatRoom asked, ended;
    for (ChatRoom* room : {&asked, &ended}) {
        room->Receive(A, "RGSTR 1 A");
        room->Receive(B, "RGSTR 1 B");
    }
    EXPECT_EQ(ended.Depart(A), asked.Receive(A, "DISCN A"));
    EXPECT_EQ(ended.Users(), asked.Users());
    EXPECT_FALSE(ended.Registered(A));
    EXPECT_TRUE(ended.Registered(B));
}
