// Words of a Windows-1251 text, as spelling and mentions see them: runs of
// letters (Latin or Cyrillic), an apostrophe inside a Latin word included
// ("don't"). Plain logic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spelling {

enum class Script { None, Latin, Cyrillic, Mixed };

struct Word {
    std::size_t begin = 0;  // byte offset in the text
    std::string_view text;
};

bool IsLetter(char byte);
// Which alphabet a word is written in; Mixed when it draws on both.
Script ScriptOf(std::string_view word);
std::vector<Word> SplitWords(std::string_view text);
// The form a case-blind comparison wants: small letters, and ё read as е
// (most people type е for it).
std::string Folded(std::string_view word);

}  // namespace spelling
