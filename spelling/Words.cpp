/*
 * Each byte is turned into its Unicode code point and judged by that alone; SplitWords finds the
 * words of a text this way, while ScriptOf and Folded work on a word already cut out.
 */
#include "spelling/Words.h"

#include "protocol/Cp1251.h"

namespace spelling {

namespace {

bool IsLatin(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool IsCyrillic(char32_t cp) { return cp >= 0x0400 && cp <= 0x04FF; }
char32_t CodePoint(char byte) { return cp1251::ToUnicode(static_cast<unsigned char>(byte)); }

}  // namespace

bool IsLetter(char byte) {
    char32_t cp = CodePoint(byte);
    return IsLatin(cp) || IsCyrillic(cp);
}

Script ScriptOf(std::string_view word) {
    bool latin = false, cyrillic = false;
    for (char byte : word) {
        char32_t cp = CodePoint(byte);
        latin = latin || IsLatin(cp);
        cyrillic = cyrillic || IsCyrillic(cp);
    }
    // Digits and apostrophes set neither flag, so "don't" is Latin and "123" is None.
    return latin && cyrillic ? Script::Mixed : latin ? Script::Latin : cyrillic ? Script::Cyrillic : Script::None;
}

std::vector<Word> SplitWords(std::string_view text) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsLetter(text[i])) {
            ++i;
            continue;
        }
        std::size_t begin = i;
        while (i < text.size()) {
            // An apostrophe joins only two Latin letters: "don't" stays whole, while "don''t"
            // gives "don" and "t". Looking back at i - 1 stays inside the text, since the run
            // began with a letter.
            if (IsLetter(text[i])) {
                ++i;
            } else if (text[i] == '\'' && i + 1 < text.size() && IsLatin(CodePoint(text[i + 1])) &&
                       IsLatin(CodePoint(text[i - 1]))) {
                ++i;
            } else {
                break;
            }
        }
        // The word is a view into the caller's text, which must outlive the result.
        words.push_back({begin, text.substr(begin, i - begin)});
    }
    return words;
}

std::string Folded(std::string_view word) {
    constexpr char kYo = cp1251::Literal("ё").bytes[0];
    constexpr char kYe = cp1251::Literal("е").bytes[0];
    std::string folded(word);
    // One byte replaces one byte, so offsets in the folded word match the original. Lowering comes
    // before the ё test so that one comparison serves both cases.
    for (char& byte : folded) {
        byte = cp1251::LowerCase(byte);
        if (byte == kYo) byte = kYe;
    }
    return folded;
}

}  // namespace spelling
