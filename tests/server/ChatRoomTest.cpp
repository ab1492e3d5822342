// The server's request decisions, without window or sockets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"
#include "protocol/UserName.h"
#include "server/ChatRoom.h"

namespace {

using Step = ChatRoom::Step;
using Kind = ChatRoom::Step::Kind;
using Steps = ChatRoom::Steps;
using Entry = ChatRoom::Entry;

// Distinct values that also differ from the list indexes used below, so a step that confused an
// owner with an index would not match.
constexpr ChatRoom::Connection A = 11, B = 12, C = 13;

// Spelled out here instead of taken from the protocol's constants, so a change to those constants
// makes these tests fail.
const std::string kJoin = cp1251::Literal("К нам подключился ");
const std::string kLeave = cp1251::Literal("Нас покинул ");

// Each builder names only the fields its kind of step uses; the rest keep the defaults of Step.
Step Log(std::string text) { return {.kind = Kind::Log, .text = std::move(text)}; }
Step Add(std::string name) { return {.kind = Kind::AddUser, .text = std::move(name)}; }
// The index is the position in the user list before the entry is removed.
Step Delete(int index) { return {.kind = Kind::DeleteUser, .index = index}; }
Step ToAll(std::string text) { return {.kind = Kind::SendAll, .text = std::move(text)}; }
Step ToSender(std::string text) { return {.kind = Kind::SendSender, .text = std::move(text)}; }
// The recipients are compared as a vector, so their order counts: it is the order in which they
// registered.
Step ToListed(std::string text, std::vector<ChatRoom::Connection> to) {
    return {.kind = Kind::SendListed, .text = std::move(text), .to = std::move(to)};
}
Step Close() { return {.kind = Kind::CloseSender}; }

// The steps of a refused registration of `name`; `closes`: the connection holds no name.
Steps Refusal(const std::string& notice, const std::string& name, bool closes) {
    // The notice has to come before the closing step, or the registrant would lose the connection
    // without learning why. The log gets the name in its visible form, since a refused name may
    // hold line breaks or be very long.
    Steps steps{ToSender("DATAG " + notice), Log(std::string(ChatRoom::kRefusedLog.view()) + chat::VisibleName(name))};
    // A connection that already has a name keeps both the name and the connection; only its new
    // request fails.
    if (closes) steps.push_back({.kind = Kind::RefuseSender});
    return steps;
}
// Sent when the name matches a listed one after case, look-alike letters and the no-break space
// are evened out: "a", or a Cyrillic "А", collides with a Latin "A".
const std::string kTaken(chat::kNameTaken.view());
// Sent for names that break a rule and for a second name of a registered connection. A collision
// outranks the latter: when A, already registered, asks for "b" while "B" is listed, the answer is
// "taken", but for "A2" it is "refused".
const std::string kRefused(chat::kNameRefused.view());
const std::string kNbsp(1, chat::kNoBreakSpace);

// The steps of a registration of `name` whose list message is `list`.
Steps Registration(const std::string& name, const std::string& list, std::vector<ChatRoom::Connection> others) {
    // The newcomer gets the full list, itself included, while those already registered get just
    // the new name. Both texts carry the same tag and suit the same reader: "RGSTR 2&A&B" yields
    // two names and "RGSTR 1 B" one. For a first user the last step is still expected, with no
    // recipients.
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

// GoogleTest uses this to describe a failing parameter; without it the output would be a dump of
// the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

}  // namespace

// This stands outside the unnamed namespace because argument-dependent lookup searches the
// namespace of ChatRoom, the global one. Names are converted to UTF-8 to be legible on a console.
std::ostream& operator<<(std::ostream& out, const ChatRoom::Entry& entry) {
    return out << '"' << cp1251::ToUtf8(entry.name) << "\" of " << entry.owner;
}

// GoogleTest runs the test body once per case, and each run builds its own room, so no case sees
// the users of another.
class ChatRoomCases : public ::testing::TestWithParam<Case> {};

TEST_P(ChatRoomCases, input_leads_to_these_steps_and_users) {
    const Case& c = GetParam();
    ChatRoom room;
    // The steps of these inputs are dropped; they serve only to bring the room into its starting
    // state. A refused registration here would show only through its effect on the two checks
    // below.
    for (const Input& input : c.before) room.Receive(input.from, input.text);
    EXPECT_EQ(room.Receive(c.input.from, c.input.text), c.steps);
    EXPECT_EQ(room.Users(), c.users);
}

const std::vector<Input> kAandB = {{A, "RGSTR 1 A"}, {B, "RGSTR 1 B"}};
// Entries stand in order of registration, so A has index 0 and B index 1, which the departure
// cases rely on.
const std::vector<Entry> kUsersAandB = {{"A", A}, {"B", B}};

// No steps at all means no answer, no log line and no closing. A chat text has to begin with the
// sender's exact name and a colon: "AB:hi" from A fails although it begins with A's name. The
// cases are named by index because GoogleTest allows no blanks or punctuation in test names, so
// inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Ignored, ChatRoomCases,
    ::testing::Values(Case{"empty text", kAandB, {A, ""}, {}, kUsersAandB},
                      Case{"shorter than a tag", kAandB, {A, "DATAG"}, {}, kUsersAandB},
                      Case{"tag without its blank", kAandB, {A, "RGSTRx1 C"}, {}, kUsersAandB},
                      Case{"tag in small letters", kAandB, {A, "datag A:hi"}, {}, kUsersAandB},
                      Case{"unknown tag", kAandB, {A, "HELLO A:hi"}, {}, kUsersAandB},
                      // A choice: a chat text carries its sender's name, and a lone
                      // "DATAG " names nobody, so it relays nothing (the plain design
                      // logs an empty line and sends "DATAG " to everybody).
                      Case{"choice: a lone DATAG relays nothing", kAandB, {A, "DATAG "}, {}, kUsersAandB},
                      Case{"chat text under another's name", kAandB, {B, "DATAG A:forged"}, {}, kUsersAandB},
                      Case{"chat text without the colon", kAandB, {A, "DATAG A hi"}, {}, kUsersAandB},
                      Case{"chat text under a longer name", kAandB, {A, "DATAG AB:hi"}, {}, kUsersAandB},
                      Case{"names compare by case", kAandB, {A, "DATAG a:hi"}, {}, kUsersAandB},
                      Case{"chat text of an unregistered connection", kAandB, {C, "DATAG C:hi"}, {},
                           kUsersAandB}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The order of steps is part of what is checked. In a departure the leave notice precedes the
// close, so the leaver still gets it, while the DISCN after the close reaches only the rest. Chat
// texts are cut to 1000 bytes: "DATAG A:" has 8, leaving 992. With 986 letters the inner "DATAG "
// fills the last six bytes, and its blank still has to be replaced. From "RGSTR DATAG x" the name
// is "TAG x"; forwarding the payload as received would have put a whole tag on the wire.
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
        Case{"payload too short for a name", {}, {A, "RGSTR 1"}, Registration("", "RGSTR 1&", {}), {{"", A}}},
        Case{"name of 19 bytes", {}, {A, "RGSTR 1 " + std::string(19, 'n')},
             Registration(std::string(19, 'n'), "RGSTR 1&" + std::string(19, 'n'), {}), {{std::string(19, 'n'), A}}},
        Case{"forwarded registration is composed afresh, so its first bytes cannot complete a tag",
             {{A, "RGSTR 1 A"}},
             {B, "RGSTR DATAG x"},
             {ToAll("DATAG " + kJoin + "TAG x"), Log(kJoin + "TAG x"), Add("TAG x"), ToSender("RGSTR 2&A&TAG x"),
              ToListed("RGSTR 1 TAG x", {A})},
             {{"A", A}, {"TAG x", B}}},
        Case{"ten users",
             {{1, "RGSTR 1 U1"}, {2, "RGSTR 1 U2"}, {3, "RGSTR 1 U3"}, {4, "RGSTR 1 U4"}, {5, "RGSTR 1 U5"},
              {6, "RGSTR 1 U6"}, {7, "RGSTR 1 U7"}, {8, "RGSTR 1 U8"}, {9, "RGSTR 1 U9"}},
             {10, "RGSTR 1 U10"},
             Registration("U10", "RGSTR 10&U1&U2&U3&U4&U5&U6&U7&U8&U9&U10", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
             {{"U1", 1}, {"U2", 2}, {"U3", 3}, {"U4", 4}, {"U5", 5}, {"U6", 6}, {"U7", 7}, {"U8", 8}, {"U9", 9},
              {"U10", 10}}},
        Case{"chat text", kAandB, {A, "DATAG A:hi"}, {Log("A:hi"), ToAll("DATAG A:hi")}, kUsersAandB},
        Case{"chat text with line breaks", kAandB, {A, "DATAG A:hi\r\nthere"},
             {Log("A:hi\r\nthere"), ToAll("DATAG A:hi\r\nthere")}, kUsersAandB},
        Case{"every tag inside a chat text ends in a no-break space",
             kAandB,
             {A, "DATAG A:see DATAG x, RGSTR 1 y, DISCN B, DATAGx, datag z"},
             {Log("A:see DATAG" + kNbsp + "x, RGSTR" + kNbsp + "1 y, DISCN" + kNbsp + "B, DATAGx, datag z"),
              ToAll("DATAG A:see DATAG" + kNbsp + "x, RGSTR" + kNbsp + "1 y, DISCN" + kNbsp + "B, DATAGx, datag z")},
             kUsersAandB},
        Case{"requests run together by the sender are one line of the sender",
             kAandB,
             {A, "DATAG A:oneDATAG A:twoDATAG B:forged"},
             {Log("A:oneDATAG" + kNbsp + "A:twoDATAG" + kNbsp + "B:forged"),
              ToAll("DATAG A:oneDATAG" + kNbsp + "A:twoDATAG" + kNbsp + "B:forged")},
             kUsersAandB},
        Case{"a tag that ends at the cut is neutralized",
             kAandB,
             {A, "DATAG A:" + std::string(986, 'x') + "DATAG B:forged"},
             {Log("A:" + std::string(986, 'x') + "DATAG" + kNbsp), ToAll("DATAG A:" + std::string(986, 'x') + "DATAG" + kNbsp)},
             kUsersAandB},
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
        // A choice: a connection without a name was never announced, so its
        // departure announces nothing (the plain design sends a leave notice
        // and the departure under whatever name it gives).
        Case{"choice: a connection without a name departs silently", kAandB, {C, "DISCN A"}, {Close()},
             kUsersAandB}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each rule a registration can break: the refusal reaches the registrant
// alone, the log shows the name, and a connection without a name is closed.
INSTANTIATE_TEST_SUITE_P(
    Refused, ChatRoomCases,
    ::testing::Values(
        Case{"name present", kAandB, {C, "RGSTR 1 A"}, Refusal(kTaken, "A", true), kUsersAandB},
        Case{"name present in other case", kAandB, {C, "RGSTR 1 a"}, Refusal(kTaken, "a", true), kUsersAandB},
        Case{"Cyrillic name present in other case",
             {{A, "RGSTR 1 " + std::string(cp1251::Literal("Анна"))}},
             {B, "RGSTR 1 " + std::string(cp1251::Literal("аННА"))},
             Refusal(kTaken, std::string(cp1251::Literal("аННА")), true),
             {{std::string(cp1251::Literal("Анна")), A}}},
        Case{"second empty name", {{A, "RGSTR 1 "}}, {B, "RGSTR 1 "}, Refusal(kTaken, "", true), {{"", A}}},
        Case{"look-alike of a name present", kAandB, {C, "RGSTR 1 " + std::string(cp1251::Literal("А"))},
             Refusal(kTaken, std::string(cp1251::Literal("А")), true), kUsersAandB},
        Case{"no-break space for a blank",
             {{A, "RGSTR 1 Ann Lee"}},
             {B, "RGSTR 1 Ann" + kNbsp + "Lee"},
             Refusal(kTaken, "Ann" + kNbsp + "Lee", true),
             {{"Ann Lee", A}}},
        Case{"trailing blank", kAandB, {C, "RGSTR 1 A "}, Refusal(kRefused, "A ", true), kUsersAandB},
        Case{"trailing no-break space", kAandB, {C, "RGSTR 1 A" + kNbsp}, Refusal(kRefused, "A" + kNbsp, true),
             kUsersAandB},
        Case{"second name of a connection", kAandB, {A, "RGSTR 1 A2"}, Refusal(kRefused, "A2", false), kUsersAandB},
        Case{"own name again", kAandB, {A, "RGSTR 1 A"}, Refusal(kTaken, "A", false), kUsersAandB},
        Case{"present name of a connection with a name", kAandB, {A, "RGSTR 1 b"}, Refusal(kTaken, "b", false),
             kUsersAandB},
        Case{"20 bytes", kAandB, {C, "RGSTR 1 " + std::string(20, 'n')}, Refusal(kRefused, std::string(20, 'n'), true),
             kUsersAandB},
        Case{"976 blanks and a forged line",
             kAandB,
             {C, "RGSTR 1 " + std::string(976, ' ') + "DATAG B:forged line"},
             Refusal(kRefused, std::string(976, ' ') + "DATAG B:forged line", true),
             kUsersAandB},
        Case{"list separator", kAandB, {C, "RGSTR 1 C&D"}, Refusal(kRefused, "C&D", true), kUsersAandB},
        Case{"colon", kAandB, {C, "RGSTR 1 B:x"}, Refusal(kRefused, "B:x", true), kUsersAandB},
        Case{"tag", kAandB, {C, "RGSTR 1 xDATAG y"}, Refusal(kRefused, "xDATAG y", true), kUsersAandB},
        Case{"control byte", kAandB, {C, "RGSTR 1 C\r\nB"}, Refusal(kRefused, "C\r\nB", true), kUsersAandB},
        Case{"leading blank", kAandB, {C, "RGSTR 1  A"}, Refusal(kRefused, " A", true), kUsersAandB},
        Case{"leading no-break space", kAandB, {C, "RGSTR 1 " + kNbsp + "A"}, Refusal(kRefused, kNbsp + "A", true),
             kUsersAandB},
        Case{"join notice", kAandB, {C, "RGSTR 1 " + kJoin}, Refusal(kRefused, kJoin, true), kUsersAandB},
        Case{"leave notice", kAandB, {C, "RGSTR 1 " + kLeave + "A"}, Refusal(kRefused, kLeave + "A", true),
             kUsersAandB}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Real Russian, Ukrainian and Latin names, registered one after the other
// on one server: none is refused.
TEST(ChatRoom, honest_names_are_accepted_side_by_side) {
    // The collision check evens out letters that look alike, so this list holds close pairs such
    // as "Том" and "Tom" or "Єва" and "Ева" that have to stay distinct. It has 26 names, so the
    // room itself must also take more than ten users.
    const char* names[] = {"Ann",  "Anna",  "Борис", "Boris",  "Олег",  "Oleg", "Oleh",   "Саша",  "Sasha",
                           "Том",  "Tom",   "Ірина", "Ирина",  "Iryna", "Ігор", "Игорь",  "Тарас", "Taras",
                           "Юлія", "Юлия",  "Андрій", "Андрей", "Єва",  "Ева",  "Ann Lee", "Lee"};
    ChatRoom room;
    ChatRoom::Connection next = 1;
    std::vector<Entry> expected;
    for (const char* utf8 : names) {
        std::string name = cp1251::FromUtf8(utf8);
        Steps steps = room.Receive(next, "RGSTR 1 " + name);
        // The first step is enough to tell the outcomes apart: an accepted name starts with the
        // join notice to all, a refused one with a notice to the sender. The check for emptiness
        // comes first because it guards the index.
        EXPECT_TRUE(!steps.empty() && steps[0] == ToAll("DATAG " + kJoin + name)) << utf8;
        // The connection number advances only here, after its use in Receive, so name and owner
        // stay paired.
        expected.push_back({name, next++});
    }
    EXPECT_EQ(room.Users(), expected);
}

TEST(ChatRoom, refusal_log_line_shows_control_bytes) {
    ChatRoom room;
    Steps steps = room.Receive(A, "RGSTR 1 C\r\n\x01");
    // The three steps are the notice, the log line and the closing. Stopping here on any other
    // count keeps steps[1] valid.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1], Log(std::string(cp1251::Literal("Отказано в имени ")) + "\"C\\x0D\\x0A\\x01\""));
}

// With every slot taken by the longest names, each message the server
// composes fits one client receive and a client's list table (100 names).
TEST(ChatRoom, every_message_composed_for_ten_users_fits_one_client_receive_and_list_table) {
    ChatRoom room;
    std::vector<Step> sent;
    // Gathers the steps of all requests in one list, so that the size checks below cover
    // registrations, refusals, chat texts and departures alike.
    auto run = [&](ChatRoom::Connection from, const std::string& text) {
        for (Step& step : room.Receive(from, text)) sent.push_back(std::move(step));
    };
    // "Ёжик" takes four bytes in Windows-1251, so the filling brings the name to exactly
    // kNameLimit bytes.
    const std::string longest = std::string(cp1251::Literal("Ёжик")) + std::string(chat::kNameLimit - 4, 'w');
    for (ChatRoom::Connection c = 1; c <= 10; ++c) {
        std::string name = longest;
        // Replacing the last byte makes ten different names without changing the length;
        // connection 10 gets the digit 0.
        name.back() = static_cast<char>('0' + c % 10);
        run(c, "RGSTR 1 " + name);
        // Twice the longest name is over the limit, but the connection is already registered, so
        // it stays and the chat text that follows is still relayed.
        run(c, "RGSTR 1 " + name + name);                        // refused, stays
        run(c, "DATAG " + name + ":" + std::string(70000, 'x'));  // cut
    }
    // With fewer users the lists would be shorter than the largest possible, and the size checks
    // below would prove too little.
    ASSERT_EQ(room.Users().size(), 10u);
    // Connection 11 has no name, so this refusal ends in its closing and leaves the ten users as
    // they are.
    run(11, "RGSTR 1 " + std::string(65000, 'z'));  // refused, closed
    // The "x" is of no account: each connection departs under its registered name, which gives the
    // longest leave notices.
    for (ChatRoom::Connection c = 1; c <= 10; ++c) run(c, "DISCN x");

    std::size_t lists = 0;
    for (const Step& step : sent) {
        // Only these three kinds put text on a connection. Log lines and user list changes stay on
        // the server and are not bound by the receive size.
        if (step.kind != Kind::SendAll && step.kind != Kind::SendSender && step.kind != Kind::SendListed) continue;
        // The cut chat texts come closest to the bound. A list of ten 19-byte names is much
        // shorter: 8 bytes for "RGSTR 10" and 20 for each name with its "&", 208 in all.
        EXPECT_LE(step.text.size(), chat::kClientReceiveSize) << step;
        // This matches full lists as well as forwarded registrations, since both carry the
        // Register tag and clients read both as lists.
        if (chat::Split(step.text).tag == chat::Tag::Register) {
            ++lists;
            EXPECT_LE(chat::ReadUserList(chat::Split(step.text).payload).size(), 100u) << step;
        }
    }
    // Guards against a loop that checked nothing. Ten accepted registrations give two such texts
    // each, one to the newcomer and one to the others, so 20 are expected.
    EXPECT_GT(lists, 10u);
}

// A connection that ends without a word (closed, broken, dropped) departs
// with the same steps as one that asks to leave: its notice, its close, its
// departure forwarded to the rest.
TEST(ChatRoom, a_connection_that_ends_departs_as_one_that_asked) {
    ChatRoom room;
    room.Receive(A, "RGSTR 1 A");
    room.Receive(B, "RGSTR 1 B");
    room.Receive(C, "RGSTR 1 C");
    // Removing the middle one of three users shows that the index follows the list and not the
    // connection's number: B is connection 12 but entry 1.
    EXPECT_EQ(room.Depart(B), (Steps{Delete(1), Log(kLeave + "B"), ToAll("DATAG " + kLeave + "B"), Close(),
                                     ToAll("DISCN B")}));
    // The remaining entries keep their order, so C moves up from index 2 to 1, the index a later
    // departure of C would have to use.
    EXPECT_EQ(room.Users(), (std::vector<Entry>{{"A", A}, {"C", C}}));
    // The choice for a connection without a name holds here too: silence.
    EXPECT_EQ(room.Depart(12345), Steps{Close()});
}
