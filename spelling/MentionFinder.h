// Whether a chat text is addressed to the user: whether it names them, in any
// grammatical case ("Саше", "Сашу", "с Сашей" for "Саша"). Windows-1251;
// plain logic over a stemmer.
//
// The text names the user where it holds their name as a whole, ignoring
// case (and ё for е), with no letter or digit right before or after it; or,
// for a name that is one word, where the stemmer finds the name among a
// word's stems. A word that merely contains the name is no mention ("Ян" in
// "Янтарь").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace spelling {

class MentionFinder {
public:
    // The stems of a word as the dictionary knows them; none for a word it
    // does not know (or with no dictionary at all).
    using Stemmer = std::function<std::vector<std::string>(std::string_view word)>;

    MentionFinder(std::string_view name, Stemmer stems);

    bool Mentions(std::string_view text) const;

private:
    // Whether a word may be a form of the name at all, before asking the stemmer.
    bool MayDecline(std::string_view folded) const;

    std::string name_;                    // folded
    std::vector<std::string> nameStems_;  // folded; empty unless the name is one word the stemmer knows
    std::string prefix_;                  // folded: what every declined form of the name starts with
    Stemmer stems_;
};

}  // namespace spelling
