#include "names/LookAlike.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/Cp1251.h"
#include "protocol/UserName.h"

namespace {

std::string Ansi(const char* utf8) { return cp1251::FromUtf8(utf8); }

struct Pair {
    std::string a, b;
    bool same;
};

void ExpectPairs(const std::vector<Pair>& pairs) {
    for (const auto& p : pairs) {
        EXPECT_EQ(names::SameName(p.a, p.b), p.same) << chat::VisibleName(p.a) << " " << chat::VisibleName(p.b);
        EXPECT_EQ(names::SameName(p.b, p.a), p.same) << chat::VisibleName(p.b) << " " << chat::VisibleName(p.a);
    }
}

TEST(SameName, ignores_case_in_latin_and_cyrillic) {
    ExpectPairs({
        {"Ann", "ann", true},
        {"ANN", "aNn", true},
        {"", "", true},
        {Ansi("Мирослава"), Ansi("МИРОСЛАВА"), true},
        {Ansi("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"), Ansi("абвгдежзийклмнопрстуфхцчшщъыьэюя"), true},
        {Ansi("ЁЂЃЄЅІЇЈЉЊЋЌЎЏҐ"), Ansi("ёђѓєѕіїјљњћќўџґ"), true},
        {Ansi("Ё"), Ansi("Е"), false},
        {Ansi("И"), Ansi("Й"), false},
        {"@[\\]^", "`{|}~", false},  // one bit apart, but no letters
        {"\xA9", "\xB9", false},      // © №
    });
}

// Letters of another script or shape that a reader cannot tell apart.
TEST(SameName, names_that_look_alike_are_one_name) {
    ExpectPairs({
        {"Ann", Ansi("Аnn"), true},            // Cyrillic А
        {"Ann", Ansi("аnn"), true},
        {"Bob", Ansi("Bоb"), true},            // Cyrillic о
        {"Mary", Ansi("Мary"), true},          // Cyrillic М: alike as capitals only
        {"TOM", Ansi("ТОМ"), true},            // all Cyrillic
        {"Kim", "Kirn", true},                 // m and rn
        {"Al", "AI", true},                    // l and I
        {"Nell", "Ne1l", true},                // l and 1
        {"Ann Lee", "Ann\xA0Lee", true},       // the no-break space is a blank
        {Ansi("Ірина"), Ansi("Iрина"), true},  // Ukrainian І and Latin I
        {Ansi("Олег"), Ansi("Олeг"), true},    // Latin e in a Cyrillic name
    });
}

// Real names in Russian, Ukrainian and Latin letters that people share a
// chat under: each pair stays two names.
TEST(SameName, honest_names_side_by_side_stay_apart) {
    ExpectPairs({
        {"Ann", "Anna", false},
        {Ansi("Борис"), "Boris", false},
        {Ansi("Олег"), "Oleg", false},
        {Ansi("Олег"), "Oleh", false},
        {Ansi("Саша"), "Sasha", false},
        {Ansi("Том"), "Tom", false},
        {Ansi("Вова"), "Vova", false},
        {Ansi("Ірина"), "Iryna", false},
        {Ansi("Ірина"), Ansi("Ирина"), false},
        {Ansi("Олександр"), "Oleksandr", false},
        {Ansi("Тарас"), "Taras", false},
        {Ansi("Богдан"), "Bohdan", false},
        {Ansi("Ігор"), "Ihor", false},
        {Ansi("Ігор"), Ansi("Игорь"), false},
        {Ansi("Юлія"), "Yuliia", false},
        {Ansi("Андрій"), "Andrii", false},
        {Ansi("Андрій"), Ansi("Андрей"), false},
        {Ansi("Єва"), Ansi("Ева"), false},
        {"Ann Lee", "Ann-Lee", false},
        {"Ann", "Ann Lee", false},
    });
}

}  // namespace
