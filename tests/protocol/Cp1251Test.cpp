#include "protocol/Cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, literal_holds_one_byte_per_character) {
    constexpr auto server = cp1251::Literal("Сервер");
    static_assert(server.size == 6);
    EXPECT_EQ(server.view(), "\xD1\xE5\xF0\xE2\xE5\xF0");
    EXPECT_EQ(std::string(server.c_str()), "\xD1\xE5\xF0\xE2\xE5\xF0");
    EXPECT_EQ(cp1251::Literal("Ok 1").view(), "Ok 1");
}

TEST(Cp1251, round_trips_every_assigned_byte) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(cp1251::FromUtf8(cp1251::ToUtf8(one)), one) << b;
    }
}

TEST(Cp1251, converts_both_ways_and_marks_what_it_lacks) {
    EXPECT_EQ(cp1251::FromUtf8("Мирослава Ёё №"), "\xCC\xE8\xF0\xEE\xF1\xEB\xE0\xE2\xE0 \xA8\xB8 \xB9");
    EXPECT_EQ(cp1251::ToUtf8("\xCC\xE8\xF0\xEE\xF1\xEB\xE0\xE2\xE0"), "Мирослава");
    EXPECT_EQ(cp1251::FromUtf8("日本 ü €"), "?? ? \x88");  // no CJK, no u-umlaut; the euro sign exists
    EXPECT_EQ(cp1251::FromUtf8("\xFF\xC3"), "??");          // malformed UTF-8
    EXPECT_EQ(cp1251::ToUtf8("\x98"), "\xEF\xBF\xBD");      // the unassigned byte
}

// C1 controls are not in this code page: 0x80..0x9F are letters and
// punctuation, but for the one byte that is no character at all.
TEST(Cp1251, every_byte_shows_but_controls_del_the_soft_hyphen_and_the_unassigned_one) {
    for (int b = 0; b < 256; ++b) {
        bool hidden = b < 0x20 || b == 0x7F || b == 0xAD || b == 0x98;
        EXPECT_EQ(cp1251::IsShown(static_cast<unsigned char>(b)), !hidden) << std::hex << b;
    }
}

}  // namespace
