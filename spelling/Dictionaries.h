// The Russian and English Hunspell dictionaries of a folder (ru_RU, en_US),
// each one that is there loaded. Words are Windows-1251 here and UTF-8 to
// Hunspell. Not thread-safe: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

namespace spelling {

class Dictionaries {
public:
    explicit Dictionaries(const std::string& folder);
    ~Dictionaries();
    Dictionaries(const Dictionaries&) = delete;
    Dictionaries& operator=(const Dictionaries&) = delete;

    bool Empty() const { return !russian_ && !english_; }
    // Whether the word is right; `known` says whether a dictionary judged it
    // (not when none of its alphabet is loaded).
    bool Spell(std::string_view word, bool& known);
    std::vector<std::string> Suggest(std::string_view word);
    std::vector<std::string> Stems(std::string_view word);

private:
    Hunspell* For(std::string_view word);

    std::unique_ptr<Hunspell> russian_, english_;
};

}  // namespace spelling
