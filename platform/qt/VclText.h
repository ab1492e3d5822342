// Texts at the boundary between the programs' Windows-1251 strings and the
// toolkit's Unicode. Only the controls convert, and only here.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform::text {

QString ToQString(std::string_view ansi);
// Every code point that Windows-1251 lacks becomes '?'.
std::string FromQString(const QString& text);

// The text as an 8-bit box would hold it: every code point that
// Windows-1251 lacks becomes '?'; line breaks stay. `position` (an index
// into `text`, if given) is moved along with its character.
QString Representable(const QString& text, int* position = nullptr);

// A memo's text: CR LF between lines in the program, one '\n' on the screen.
// A lone CR or LF breaks the line on the screen inside its line (U+2028), so
// the screen holds as many lines as the program counts.
QString MemoToQString(std::string_view ansi);
std::string MemoFromQString(const QString& text);
// The length of what the screen shows in Windows-1251 bytes, a line break counting two.
int MemoByteLength(const QString& text);

// Case folding of one Windows-1251 byte: Latin and Cyrillic letters alike.
char FoldCase(char byte);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform::text
