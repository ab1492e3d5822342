/*
 * Checks the message functions of the protocol by example: telling tag from payload, reading chat
 * lines, user lists and received buffers, composing outgoing texts, and defusing tags inside a
 * message. Most tests walk a table of inputs and expected results in one loop and stream the input
 * into the assertion, so a failing row identifies itself. The two printers sit in namespace chat,
 * where GoogleTest finds them by argument-dependent lookup. The tests share nothing but two
 * constant strings and can run in any order.
 */
#include "protocol/ChatMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace chat {

static std::ostream& operator<<(std::ostream& os, Tag tag) {
    const char* names[] = {"None", "Register", "Chat", "Leave"};
    // The enumerator's value is the array index, so this list has to follow the order of Tag,
    // starting with None at 0. A new enumerator without a name here would index past the end.
    return os << names[static_cast<int>(tag)];
}

void PrintTo(const Message& m, std::ostream* os) { *os << "{" << m.tag << ", \"" << m.payload << "\"}"; }

}  // namespace chat

namespace {

using chat::Message;
using chat::Tag;
using Names = std::vector<std::string>;

const std::string kJoin(chat::kJoinNotice.view());
const std::string kLeave(chat::kLeaveNotice.view());

// Spelled as escapes, the expected bytes do not depend on the encoding of the source file. The
// sizes count the trailing blank, which separates the notice from the name appended to it, but no
// terminating NUL.
TEST(ChatMessage, notices_are_the_windows_1251_bytes) {
    EXPECT_EQ(chat::kJoinNotice.view(),
              "\xCA\x20\xED\xE0\xEC\x20\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF\x20");
    EXPECT_EQ(chat::kJoinNotice.size, 18u);
    EXPECT_EQ(chat::kLeaveNotice.view(), "\xCD\xE0\xF1\x20\xEF\xEE\xEA\xE8\xED\xF3\xEB\x20");
    EXPECT_EQ(chat::kLeaveNotice.size, 12u);
}

TEST(ChatMessage, split_matches_all_six_characters_case_sensitively) {
    struct Case {
        std::string text;
        Message expected;
    };
    // An expected {} is a value-initialized Message, the result for a text that has no tag at
    // position 0.
    const Case cases[] = {
        {"RGSTR 1 A", {Tag::Register, "1 A"}},
        {"DATAG A:hi", {Tag::Chat, "A:hi"}},
        {"DISCN A", {Tag::Leave, "A"}},
        {"DATAG ", {Tag::Chat, ""}},  // empty chat text is still a chat text
        {"DATAG", {}},                // shorter than a tag
        {"", {}},
        {"RGSTRX1 A", {}},  // anything but a blank after RGSTR
        {"rgstr 1 A", {}},  // lower case
        {"Datag hi", {}},
        {"HELLO world", {}},
        {" DATAG x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::Split(c.text), c.expected) << c.text;
}

// Which relayed texts are another user's words: the client notifies of these alone.
TEST(ChatMessage, a_chat_line_is_an_acceptable_name_a_colon_and_the_text) {
    struct Case {
        std::string payload;
        bool isLine;
        std::string sender, text;
    };
    // The part before the first colon has to pass as a user name. So kJoin + "Boris:hi" is no line
    // although it has a colon: its would-be sender starts with the join notice. Twenty letters
    // fail because 19 bytes is the longest name.
    const Case cases[] = {
        {"Boris:hi", true, "Boris", "hi"},
        {"Boris:a:b", true, "Boris", "a:b"},  // the first colon ends the name
        {":x", true, "", "x"},                // the empty name is a name
        {"Boris:", true, "Boris", ""},
        {kJoin + "Boris", false, "", ""},
        {kLeave + "Boris", false, "", ""},
        {kJoin + "Boris:hi", false, "", ""},  // a notice never passes for a line
        {std::string(chat::kNameTaken.view()), false, "", ""},
        {"no colon at all", false, "", ""},
        {" Boris:hi", false, "", ""},
        {std::string(20, 'n') + ":hi", false, "", ""},  // longer than any name
    };
    for (const auto& c : cases) {
        std::optional<chat::ChatLine> line = chat::ReadChatLine(c.payload);
        ASSERT_EQ(line.has_value(), c.isLine) << c.payload;
        if (!line) continue;
        EXPECT_EQ(line->sender, c.sender) << c.payload;
        EXPECT_EQ(line->text, c.text) << c.payload;
    }
}

TEST(ChatMessage, received_text_ends_at_the_first_nul_or_at_the_bytes_received) {
    // Initialized from single characters, the array has no terminator beyond the NUL at index 8. A
    // count of 11 therefore stops at that NUL, while 7 stops before it.
    const char buffer[] = {'D', 'A', 'T', 'A', 'G', ' ', 'h', 'i', '\0', 'x', 'y'};
    EXPECT_EQ(chat::ReceivedText(buffer, 11), "DATAG hi");
    EXPECT_EQ(chat::ReceivedText(buffer, 7), "DATAG h");
    EXPECT_EQ(chat::ReceivedText(buffer, 0), "");
    EXPECT_EQ(chat::ReceivedText(buffer, -1), "");  // a failed receive reads as nothing
}

TEST(ChatMessage, composes_the_messages_of_the_wire) {
    EXPECT_EQ(chat::Registration("Tovren"), "RGSTR 1 Tovren");
    EXPECT_EQ(chat::Registration(""), "RGSTR 1 ");
    EXPECT_EQ(chat::ChatText("Tovren:hello"), "DATAG Tovren:hello");
    EXPECT_EQ(chat::Leave("Tovren"), "DISCN Tovren");
    EXPECT_EQ(chat::JoinNotice("A"), kJoin + "A");
    EXPECT_EQ(chat::LeaveNotice("A"), kLeave + "A");
    EXPECT_EQ(chat::UserList({"A", "B", "C"}), "RGSTR 3&A&B&C");
    EXPECT_EQ(chat::UserList({""}), "RGSTR 1&");
    EXPECT_EQ(chat::UserList({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}), "RGSTR 10&a&b&c&d&e&f&g&h&i&j");
}

// The two characters are dropped without being looked at, and a shorter payload gives an empty
// name. "&" has no meaning here, unlike in the list reading below.
TEST(ChatMessage, registered_name_is_the_payload_less_two_characters) {
    EXPECT_EQ(chat::RegisteredName("1 Tovren"), "Tovren");
    EXPECT_EQ(chat::RegisteredName("1 "), "");
    EXPECT_EQ(chat::RegisteredName("1"), "");
    EXPECT_EQ(chat::RegisteredName("1 A&B"), "A&B");  // the server keeps such a name whole
}

TEST(ChatMessage, user_list_reading_skips_the_whole_count) {
    struct Case {
        std::string payload;
        Names names;
    };
    // Leading digits and the one character after them are skipped, then the rest is split at each
    // "&". "10&a&b" thus loses three characters, where a fixed two would leave an empty first
    // name.
    const Case cases[] = {
        {"3&A&B&C", {"A", "B", "C"}},
        {"1 D", {"D"}},                              // a forwarded registration
        {"1 ", {""}},                                // empty name
        {"1", {""}},                                 // fewer than three characters
        {"", {""}},
        {"2&A&", {"A", ""}},                         // empty piece after the last "&"
        {"1 A&B", {"A", "B"}},                       // "&" inside a name splits it
        {"10&a&b&c&d&e&f&g&h&i&j", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"123&x", {"x"}},
        {"xyA&B", {"A", "B"}},                       // no digits: two characters, as before
    };
    for (const auto& c : cases) EXPECT_EQ(chat::ReadUserList(c.payload), c.names) << c.payload;
}

TEST(ChatMessage, inner_tags_lose_their_blank_and_the_leading_tag_stays) {
    struct Case {
        std::string message, expected;
    };
    // Some literals are split after \xA0 because a hex escape takes in all hex digits that follow:
    // "\xA0B" would be read as one escape.
    const Case cases[] = {
        {"DATAG A:one", "DATAG A:one"},
        {"DATAG A:oneDATAG B:forged", "DATAG A:oneDATAG\xA0" "B:forged"},
        {"DATAG A:see DATAG x, RGSTR 1 y, DISCN z", "DATAG A:see DATAG\xA0x, RGSTR\xA0" "1 y, DISCN\xA0z"},
        {"DATAG DATAG DATAG ", "DATAG DATAG\xA0" "DATAG\xA0"},
        {"xDATAG y", "xDATAG\xA0y"},  // only position 0 is the message's own tag
        {"DATAG a datag b DATAGc DATAG", "DATAG a datag b DATAGc DATAG"},
        {"RGSTR 1 A", "RGSTR 1 A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so each row works on a copy.
        std::string message = c.message;
        chat::NeutralizeInnerTags(message);
        EXPECT_EQ(message, c.expected) << c.message;
        // The search starts at 1 to pass over the message's own tag; beyond it no whole tag may
        // remain.
        EXPECT_EQ(chat::FindTag(message, 1), std::string::npos) << c.message;
    }
}

}  // namespace
