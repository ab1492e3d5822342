/*
 * Picks one of two Hunspell dictionaries by the script of the word, sends the word over as UTF-8
 * and converts returned word lists back to Windows-1251. Spell, Suggest and Stems all go through
 * For, whose null means that no dictionary can judge the word.
 */
#include "Dictionaries.h"

#include <hunspell.hxx>

#include <filesystem>

#include "protocol/Cp1251.h"
#include "spelling/Words.h"

namespace spelling {

namespace {

// Hunspell reports a missing file on stderr; a missing dictionary is no fault here.
std::unique_ptr<Hunspell> Open(const std::string& folder, const char* name) {
    const std::filesystem::path base = std::filesystem::path(folder) / name;
    std::error_code error;
    const std::string aff = base.string() + ".aff", dic = base.string() + ".dic";
    // Both files must exist, or the dictionary counts as absent. The error_code overload makes a
    // failed lookup return false instead of throwing.
    if (!std::filesystem::is_regular_file(aff, error) || !std::filesystem::is_regular_file(dic, error)) return nullptr;
    return std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
}

std::vector<std::string> FromUtf8(const std::vector<std::string>& words) {
    std::vector<std::string> converted;
    for (const std::string& word : words) converted.push_back(cp1251::FromUtf8(word));
    return converted;
}

}  // namespace

Dictionaries::Dictionaries(const std::string& folder)
    : russian_(Open(folder, "ru_RU")), english_(Open(folder, "en_US")) {}

// Defined here because unique_ptr needs the complete Hunspell type to delete it, and the header
// only declares the class.
Dictionaries::~Dictionaries() = default;

Hunspell* Dictionaries::For(std::string_view word) {
    switch (ScriptOf(word)) {
        case Script::Cyrillic: return russian_.get();
        case Script::Latin: return english_.get();
        default: return nullptr;
    }
}

// False means a misspelling only when `known` is true. With only en_US loaded, a Cyrillic word
// gives false with `known` false.
bool Dictionaries::Spell(std::string_view word, bool& known) {
    Hunspell* dictionary = For(word);
    // A word of both alphabets ("Аnn") is wrong in either.
    known = dictionary != nullptr || (ScriptOf(word) == Script::Mixed && !Empty());
    return dictionary != nullptr && dictionary->spell(cp1251::ToUtf8(word));
}

std::vector<std::string> Dictionaries::Suggest(std::string_view word) {
    Hunspell* dictionary = For(word);
    return dictionary ? FromUtf8(dictionary->suggest(cp1251::ToUtf8(word))) : std::vector<std::string>{};
}

std::vector<std::string> Dictionaries::Stems(std::string_view word) {
    Hunspell* dictionary = For(word);
    return dictionary ? FromUtf8(dictionary->stem(cp1251::ToUtf8(word))) : std::vector<std::string>{};
}

}  // namespace spelling
