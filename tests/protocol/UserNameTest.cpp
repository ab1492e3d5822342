/*
 * Fixes which user names the protocol accepts, the exact bytes of the two refusal texts, and the
 * quoted form that makes a name readable in a log. Names are Windows-1251 byte strings, so the
 * sizes in the tables count bytes, which here equal letters. The acceptance test prints a failing
 * name through the function that the last test checks, so that bytes that do not show are visible
 * in its output.
 */
#include "protocol/UserName.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"

namespace {

const std::string kJoin(chat::kJoinNotice.view());
const std::string kLeave(chat::kLeaveNotice.view());

// "Мирослава" takes 18 bytes in UTF-8 but 9 after conversion, which is why ten more bytes still
// fit the limit of 19.
std::string Ansi(const char* utf8) { return cp1251::FromUtf8(utf8); }

TEST(UserName, refusal_texts_are_the_windows_1251_bytes) {
    EXPECT_EQ(chat::kNameTaken.view(), "\xC8\xEC\xFF \xF3\xE6\xE5 \xE7\xE0\xED\xFF\xF2\xEE");
    EXPECT_EQ(chat::kNameRefused.view(), "\xC8\xEC\xFF \xED\xE5 \xEF\xF0\xE8\xED\xFF\xF2\xEE");
}

// "&" would split a name in the user list, and ":" would end it early in a chat line. A whole tag
// would cut the stream, and a leading notice would pass for the server's words. kJoin + "A" has
// exactly 19 bytes, so it is the notice and not the length that refuses it.
TEST(UserName, accepts_only_names_that_fit_and_cannot_deceive) {
    struct Case {
        std::string name;
        bool acceptable;
    };
    const Case cases[] = {
        {"", true},
        {"Ann", true},
        {"Ann Lee", true},
        {"Ann\xA0Lee", true},
        {Ansi("Мирослава"), true},
        {std::string(19, 'a'), true},
        {std::string(20, 'a'), false},
        {Ansi("Мирослава") + std::string(10, '\xE0'), true},  // 19 letters, one byte each
        {Ansi("Мирослава") + std::string(11, '\xE0'), false},
        {" Ann", false},
        {"\xA0" "Ann", false},
        {"Ann ", false},
        {"Ann\xA0", false},
        {" ", false},
        {"A&B", false},
        {"A:B", false},
        {"Ann\x01", false},
        {"\x1F", false},
        {"Ann\r\nBob", false},
        {"\t", false},
        // Marks that do not show: DEL, the soft hyphen, the unassigned byte;
        // inside, at either end, alone.
        {"An\x7Fn", false},
        {"Ann\x7F", false},
        {"\x7F" "Ann", false},
        {"An\xADn", false},
        {"Ann\xAD", false},
        {"\xAD" "Ann", false},
        {"\xAD", false},
        {"A\x98nn", false},
        {"Ann\x98", false},
        {"\x98" "Ann", false},
        // Their neighbours show, and so do names made of them.
        {"Ann~", true},
        {"Ann-Lee", true},
        {"Ann\x96Lee", true},  // en dash
        {"Ann\x97", true},     // em dash
        {"\x99" "Ann", true},  // trade mark
        {"Ann\xAC", true},     // not sign
        {"Ann\xAE", true},     // registered sign
        {Ansi("Ёлка №1"), true},
        {"\x80\x81\xFF", true},  // Ђ Ѓ я
        {"xDATAG y", false},
        {"RGSTR 1", false},
        {"DISCN x", false},
        {"DATAG ", false},
        {"datag x", true},
        {"DATAG", true},
        {kJoin, false},
        {kJoin + "A", false},
        {kJoin.substr(0, kJoin.size() - 1), true},  // without its blank it is no notice
        {kLeave + "Bob", false},
        {kLeave.substr(0, kLeave.size() - 1), true},
        {Ansi("нас покинул Bob"), true},
        {"Bob " + kLeave.substr(0, 5), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat::IsAcceptableName(c.name), c.acceptable) << chat::VisibleName(c.name);
}

// Backslash and quote are escaped too, so a name that spells out \x01 in four characters differs
// from one holding that byte. Output is cut after 100 bytes and the full size added: 976 blanks
// and 21 more bytes give 997.
TEST(UserName, visible_name_shows_control_bytes_and_its_ends) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"Bob", "\"Bob\""},
        {"", "\"\""},
        {" Ann", "\" Ann\""},
        {"Bob\x01", "\"Bob\\x01\""},
        {"\r\n\x7F\x1F", "\"\\x0D\\x0A\\x7F\\x1F\""},
        {"Ann\xAD\x98", "\"Ann\\xAD\\x98\""},
        {"\xA0" "Ann", "\"\\xA0Ann\""},
        {"a\\x01\"", "\"a\\\\x01\\\"\""},
        {Ansi("Мирослава"), "\"" + Ansi("Мирослава") + "\""},
        {std::string(976, ' ') + "DATAG Bob:forged line", "\"" + std::string(100, ' ') + "\"... (997 bytes)"},
        {std::string(100, 'a'), "\"" + std::string(100, 'a') + "\""},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::VisibleName(c.name), c.shown) << c.shown;
}

}  // namespace
