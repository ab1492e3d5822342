#include "spelling/SuggestionRank.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/Cp1251.h"
#include "spelling/Words.h"

namespace spelling {

namespace {

constexpr double kSoundAlike = 0.5;
constexpr double kDoubled = 0.5;
constexpr double kNeighbourKey = 0.7;
constexpr double kSwapped = 0.6;  // two letters typed in the wrong order: the commonest slip of fast typing

// Pairs of small letters a Russian speaker writes one for the other: unstressed
// vowels, and consonants that sound alike at a word's end.
constexpr auto kSoundAlikes = cp1251::Literal("аоеибпгкдтжшзсвфиы");

// The rows of letter keys, Russian and English; each row starts half a key
// further right than the row above.
constexpr auto kRussianTop = cp1251::Literal("йцукенгшщзхъ");
constexpr auto kRussianMiddle = cp1251::Literal("фывапролджэ");
constexpr auto kRussianBottom = cp1251::Literal("ячсмитьбю");
constexpr std::array<std::string_view, 3> kRussianRows = {kRussianTop, kRussianMiddle, kRussianBottom};
constexpr std::array<std::string_view, 3> kEnglishRows = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};

bool SoundAlike(char a, char b) {
    std::string_view pairs = kSoundAlikes;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        if ((pairs[i] == a && pairs[i + 1] == b) || (pairs[i] == b && pairs[i + 1] == a)) return true;
    return false;
}

template <class Rows>
bool NeighboursOn(const Rows& rows, char a, char b) {
    auto find = [&](char key, int& row, int& column) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string_view keys = rows[r];
            if (std::size_t c = keys.find(key); c != std::string_view::npos) {
                row = static_cast<int>(r), column = static_cast<int>(c);
                return true;
            }
        }
        return false;
    };
    int ra = 0, ca = 0, rb = 0, cb = 0;
    if (!find(a, ra, ca) || !find(b, rb, cb)) return false;
    if (ra == rb) return ca - cb == 1 || cb - ca == 1;
    // Staggered rows: a key touches the one below it and the one below-left.
    if (ra + 1 == rb) return cb == ca || cb == ca - 1;
    if (rb + 1 == ra) return ca == cb || ca == cb - 1;
    return false;
}

double Replacement(char a, char b) {
    if (a == b) return 0;
    if (SoundAlike(a, b)) return kSoundAlike;
    if (NeighboursOn(kRussianRows, a, b) || NeighboursOn(kEnglishRows, a, b)) return kNeighbourKey;
    return 1;
}

}  // namespace

double TypingDistance(std::string_view typedWord, std::string_view meantWord) {
    const std::string s = Folded(typedWord), t = Folded(meantWord);
    const std::size_t n = s.size(), m = t.size();
    std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<double>(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<double>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            // A letter typed twice, or once where it is doubled, is a slip of half a step.
            double extra = i >= 2 && s[i - 1] == s[i - 2] ? kDoubled : 1;
            double missing = j >= 2 && t[j - 1] == t[j - 2] ? kDoubled : 1;
            double best = std::min({d[i - 1][j] + extra, d[i][j - 1] + missing,
                                    d[i - 1][j - 1] + Replacement(s[i - 1], t[j - 1])});
            if (i >= 2 && j >= 2 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1] && s[i - 1] != s[i - 2])
                best = std::min(best, d[i - 2][j - 2] + kSwapped);
            d[i][j] = best;
        }
    }
    return d[n][m];
}

std::vector<std::string> RankSuggestions(std::string_view typed, std::vector<std::string> candidates,
                                         std::size_t most) {
    std::vector<std::pair<double, std::string>> scored;
    scored.reserve(candidates.size());
    for (std::string& candidate : candidates) {
        double distance = TypingDistance(typed, candidate);
        scored.emplace_back(distance, std::move(candidate));
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ranked;
    for (auto& [distance, candidate] : scored) {
        if (ranked.size() == most) break;
        ranked.push_back(std::move(candidate));
    }
    return ranked;
}

}  // namespace spelling
