/*
 * Checks the search over transcript lines and the list that steps through its results. TextSearch
 * takes a pattern and returns matches, each with line index, start and length; FindResults holds
 * such matches together with a current one. Next and Previous move the current match in a circle,
 * and DropFront renumbers the rest when the oldest lines are removed. The current match is an
 * index into the list and has no value while the list is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/FindResults.h"
#include "transcript/TextSearch.h"

namespace transcript {
namespace {

std::vector<Match> Find(std::u16string_view pattern, bool matchCase, const std::vector<std::u16string_view>& texts) {
    return TextSearch(pattern, matchCase).FindAll(texts);
}

struct SearchCase {
    const char* label;
    std::u16string pattern;
    bool matchCase;
    std::u16string text;
    std::vector<std::pair<int, int>> found;  // start, length
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, finds_what_a_reader_of_russian_expects) {
    const SearchCase& c = GetParam();
    std::vector<std::pair<int, int>> found;
    // A single text is searched, so the line index is 0 throughout and only start and length are
    // compared.
    for (const Match& m : Find(c.pattern, c.matchCase, {c.text})) found.emplace_back(m.start, m.length);
    EXPECT_EQ(found, c.found);
}

// Е and ё are equal even when case matters, whereas и and й stay distinct. Positions count from 0:
// in "ёлка Ёлка ЁЛКА" a case-sensitive "Ёлка" is found only at 5, because the first word differs
// in its first letter and the last in the other three.
INSTANTIATE_TEST_SUITE_P(
    Transcript, Search,
    ::testing::Values(SearchCase{"yo_finds_ye_in_capitals", u"ёлк", false, u"на ЕЛКУ", {{3, 3}}},
                      SearchCase{"ye_finds_yo", u"елк", false, u"Ёлку", {{0, 3}}},
                      SearchCase{"i_is_not_short_i", u"мои", false, u"мой дом", {}},
                      SearchCase{"short_i_is_not_i", u"мой", false, u"мои дома", {}},
                      SearchCase{"every_match_in_order", u"да", false, u"Да, да и ДА", {{0, 2}, {4, 2}, {9, 2}}},
                      SearchCase{"latin_case_blind", u"hello", false, u"say HeLLo", {{4, 5}}},
                      SearchCase{"match_case_refuses_other_case", u"Ёлка", true, u"ёлка Ёлка ЁЛКА", {{5, 4}}},
                      SearchCase{"match_case_keeps_yo_and_ye_alike", u"Елка", true, u"Ёлка", {{0, 4}}},
                      SearchCase{"empty_pattern_finds_nothing", u"", false, u"anything", {}},
                      SearchCase{"longer_than_the_text", u"привет всем", false, u"привет", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Search, numbers_each_match_by_its_text) {
    const std::vector<std::u16string_view> texts = {u"один", u"", u"два один", u"три"};
    EXPECT_EQ(Find(u"ОДИН", false, texts), (std::vector<Match>{{0, 0, 4}, {2, 4, 4}}));
}

// Matches a, b, c in lines 0, 2, 5.
FindResults ThreeMatches(std::size_t from) {
    FindResults results;
    results.Reset({{0, 0, 1}, {2, 0, 1}, {5, 0, 1}}, from);
    return results;
}

TEST(FindResults, starts_at_the_first_match_from_a_line_and_wraps_both_ways) {
    FindResults results = ThreeMatches(1);
    EXPECT_EQ(results.Current(), 1u);
    results.Next();
    results.Next();
    // Two steps forward from index 1 go to 2 and then wrap to 0; the step back below wraps from 0
    // to 2.
    EXPECT_EQ(results.Current(), 0u);
    results.Previous();
    EXPECT_EQ(results.Current(), 2u);
    EXPECT_EQ(ThreeMatches(6).Current(), 0u);  // none after: the first

    FindResults none;
    none.Reset({}, 0);
    // Stepping through an empty list must be harmless and leave no current match.
    none.Next();
    EXPECT_FALSE(none.Current());
}

TEST(FindResults, follow_their_lines_when_the_oldest_leave_at_the_bound) {
    // The current match survives the cut and stays on its text.
    FindResults results = ThreeMatches(3);  // at line 5
    results.DropFront(3);
    EXPECT_EQ(results.All(), (std::vector<Match>{{2, 0, 1}}));
    EXPECT_EQ(results.Current(), 0u);

    // The current match is cut: the first one left takes its place.
    results = ThreeMatches(0);
    results.Next();  // at line 2
    results.DropFront(3);
    EXPECT_EQ(results.All(), (std::vector<Match>{{2, 0, 1}}));
    EXPECT_EQ(results.Current(), 0u);

    // Everything cut, then a new line's match arrives.
    results.DropFront(10);
    EXPECT_TRUE(results.All().empty());
    EXPECT_FALSE(results.Current());
    results.Append({{4, 1, 2}});
    // The first match to arrive in an emptied list becomes current without a call to Next.
    EXPECT_EQ(results.Current(), 0u);

    // A cut exactly at the current match's line keeps it.
    results = ThreeMatches(2);
    results.DropFront(2);
    EXPECT_EQ(results.All().front(), (Match{0, 0, 1}));
    EXPECT_EQ(results.Current(), 0u);
}

}  // namespace
}  // namespace transcript
