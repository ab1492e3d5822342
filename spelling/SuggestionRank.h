// Which corrections of a misspelled word come first: the dictionary's own
// order puts likely words late ("как" 15th for "каг"), so its candidates are
// ranked again by how near each is to what was typed. Windows-1251; plain
// logic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spelling {

// An edit distance weighted for typing: replacing a letter by its sound-alike
// (а/о, е/и, и/ы, б/п, г/к, д/т, ж/ш, з/с, в/ф), doubling or halving a letter
// costs half a step; two letters swapped 0.6; a key beside it on the Russian
// or English keyboard 0.7; any other replacement, a letter left out or added,
// one step.
// Case does not count, nor ё for е.
double TypingDistance(std::string_view typed, std::string_view meant);

// The `most` nearest candidates by TypingDistance, ties in the given order.
std::vector<std::string> RankSuggestions(std::string_view typed, std::vector<std::string> candidates,
                                         std::size_t most);

}  // namespace spelling
