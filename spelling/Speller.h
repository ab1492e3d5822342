// Spelling of Russian and English words against the Hunspell dictionaries
// ru_RU and en_US, and the stems a mention is found by. Words are
// Windows-1251, as everywhere in the programs.
//
// Contract:
// - Nothing is loaded until Load; the dictionaries then load on a thread of
//   their own, and `ready` runs on that thread once they have (or once there
//   were none). Until then every word counts as right and has no stems.
// - A missing folder or dictionary is no error: its words count as right.
// - A word counts as right when its dictionary knows it, when it is a word
//   of a name given to SetNames, or when it was ignored. A word of both
//   alphabets ("Аnn") is wrong once any dictionary is loaded.
// - Nothing is written anywhere: ignored words last as long as the object.
// - Everything but the loading runs on one thread (the main thread). The
//   destructor waits for the loading to end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace spelling {

class Dictionaries;

// The folder the dictionaries are read from: $DICPATH if set, else the
// system's (/usr/share/hunspell).
std::string DictionaryFolder();

class Speller {
public:
    Speller();
    ~Speller();
    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;

    // Starts loading, once; later calls do nothing.
    void Load(std::string folder, std::function<void()> ready);
    bool Loaded() const;

    bool IsCorrect(std::string_view word) const;
    // At most `most` corrections, the likeliest first (SuggestionRank.h).
    std::vector<std::string> Suggest(std::string_view word, std::size_t most) const;
    std::vector<std::string> Stems(std::string_view word) const;

    void Ignore(std::string_view word);
    // The names in the user list, replacing those before.
    void SetNames(const std::vector<std::string>& names);

private:
    std::atomic<Dictionaries*> loaded_{nullptr};  // set once by the loading thread
    std::unique_ptr<Dictionaries> owned_;         // the loading thread's result, freed after it ended
    std::thread loader_;
    std::set<std::string> accepted_;  // folded: ignored words
    std::set<std::string> names_;     // folded: words of the names present
};

}  // namespace spelling
