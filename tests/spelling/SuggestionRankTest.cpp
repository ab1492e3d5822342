#include "spelling/SuggestionRank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Cp1251.h"

namespace {

std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

TEST(TypingDistance, WeighsSlipsByHowLikelyTheyAre) {
    struct Case {
        const char *typed, *meant;
        double distance;
    } cases[] = {
        {"как", "как", 0},       {"Как", "кАК", 0},        {"ёлка", "елка", 0},
        {"каг", "как", 0.5},     // г/к sound alike at a word's end
        {"сабака", "собака", 0.5},
        {"малако", "молоко", 1.0},
        {"класс", "клас", 0.5},  // a doubled letter
        {"клас", "класс", 0.5},
        {"кот", "кит", 1},       // neither alike nor neighbours
        {"ьыло", "было", 0.7},   // ь beside б
        {"tge", "the", 0.7},     // g beside h
        {"teh", "the", 0.6},     // swapped
        {"кт", "кот", 1},        // left out
        {"как", "кака", 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(spelling::TypingDistance(W(c.typed), W(c.meant)), c.distance) << c.typed << " " << c.meant;
}

TEST(RankSuggestions, NearestFirstTiesInTheDictionarysOrderAtMostMost) {
    std::vector<std::string> candidates = {W("кг"), W("кал"), W("кап"), W("как"), W("каги")};
    std::vector<std::string> ranked = spelling::RankSuggestions(W("каг"), candidates, 3);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0], W("как"));
    EXPECT_EQ(ranked[1], W("кг"));   // distance 1, first of the ties
    EXPECT_EQ(ranked[2], W("кал"));
    EXPECT_TRUE(spelling::RankSuggestions(W("каг"), {}, 5).empty());
}

}  // namespace
