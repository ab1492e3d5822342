/*
 * Answers spelling questions from dictionaries that a background thread builds once and publishes
 * through the atomic loaded_. Queries read that pointer first and give a neutral answer while it
 * is null. Ignore and SetNames fill sets without a lock, so they must share a thread with
 * IsCorrect.
 */
#include "spelling/Speller.h"

#include <cstdlib>
#include <utility>

#include "Dictionaries.h"
#include "spelling/SuggestionRank.h"
#include "spelling/Words.h"

namespace spelling {

std::string DictionaryFolder() {
    const char* path = std::getenv("DICPATH");
    return path && *path ? path : "/usr/share/hunspell";
}

Speller::Speller() = default;

Speller::~Speller() {
    // The loading lambda uses `this`, and destroying a joinable std::thread would terminate the
    // program.
    if (loader_.joinable()) loader_.join();
}

void Speller::Load(std::string folder, std::function<void()> ready) {
    // The thread stays joinable after its work ends, until the destructor joins it, so this also
    // stops a reload later on.
    if (loader_.joinable()) return;
    loader_ = std::thread([this, folder = std::move(folder), ready = std::move(ready)] {
        owned_ = std::make_unique<Dictionaries>(folder);
        // Release pairs with the acquire loads: whoever sees the pointer sees finished
        // dictionaries. It precedes ready(), so the callback already finds Loaded() true.
        loaded_.store(owned_.get(), std::memory_order_release);
        if (ready) ready();
    });
}

bool Speller::Loaded() const { return loaded_.load(std::memory_order_acquire) != nullptr; }

bool Speller::IsCorrect(std::string_view word) const {
    Dictionaries* dictionaries = loaded_.load(std::memory_order_acquire);
    if (dictionaries == nullptr || word.empty()) return true;
    bool known = false;
    if (dictionaries->Spell(word, known) || !known) return true;
    const std::string folded = Folded(word);
    return accepted_.contains(folded) || names_.contains(folded);
}

std::vector<std::string> Speller::Suggest(std::string_view word, std::size_t most) const {
    Dictionaries* dictionaries = loaded_.load(std::memory_order_acquire);
    if (dictionaries == nullptr) return {};
    std::vector<std::string> candidates;
    // A correction the box could not hold is none.
    for (std::string& candidate : dictionaries->Suggest(word))
        if (candidate.find('?') == std::string::npos) candidates.push_back(std::move(candidate));
    // Unusable candidates are dropped before the cut to `most`, so they take no places.
    return RankSuggestions(word, std::move(candidates), most);
}

std::vector<std::string> Speller::Stems(std::string_view word) const {
    Dictionaries* dictionaries = loaded_.load(std::memory_order_acquire);
    return dictionaries ? dictionaries->Stems(word) : std::vector<std::string>{};
}

void Speller::Ignore(std::string_view word) { accepted_.insert(Folded(word)); }

void Speller::SetNames(const std::vector<std::string>& names) {
    // Ignored words sit in accepted_ and survive this.
    names_.clear();
    for (const std::string& name : names)
        for (const Word& word : SplitWords(name)) names_.insert(Folded(word.text));
}

}  // namespace spelling
