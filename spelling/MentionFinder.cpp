#include "spelling/MentionFinder.h"

#include <algorithm>
#include <utility>

#include "spelling/Words.h"

namespace spelling {

namespace {

bool InWord(char byte) { return IsLetter(byte) || (byte >= '0' && byte <= '9'); }

}  // namespace

MentionFinder::MentionFinder(std::string_view name, Stemmer stems) : name_(Folded(name)), stems_(std::move(stems)) {
    const std::vector<Word> words = SplitWords(name);
    if (words.size() != 1 || words.front().text.size() != name.size() || !stems_) return;
    for (const std::string& stem : stems_(name)) nameStems_.push_back(Folded(stem));
    // Russian endings change the last letter or two (Саша: Саше; Лев: Льва),
    // so a form shares at least the rest; only such words are stemmed, which
    // keeps the stemmer off nearly every word of a line.
    prefix_ = name_.substr(0, name_.size() > 3 ? name_.size() - 2 : 1);
}

bool MentionFinder::MayDecline(std::string_view folded) const {
    return !nameStems_.empty() && folded.starts_with(prefix_);
}

bool MentionFinder::Mentions(std::string_view text) const {
    if (name_.empty()) return false;
    const std::string folded = Folded(text);
    for (std::size_t at = folded.find(name_); at != std::string::npos; at = folded.find(name_, at + 1)) {
        const std::size_t end = at + name_.size();
        // An edge of the name that is no letter needs no border.
        bool before = at == 0 || !InWord(name_.front()) || !InWord(folded[at - 1]);
        bool after = end == folded.size() || !InWord(name_.back()) || !InWord(folded[end]);
        if (before && after) return true;
    }
    if (nameStems_.empty()) return false;
    for (const Word& word : SplitWords(text)) {
        if (!MayDecline(Folded(word.text))) continue;
        for (const std::string& stem : stems_(word.text))
            if (std::find(nameStems_.begin(), nameStems_.end(), Folded(stem)) != nameStems_.end()) return true;
    }
    return false;
}

}  // namespace spelling
