/*
 * Converts between Windows-1251 bytes and QString in both directions. Bytes become Unicode through
 * cp1251::ToUnicode, and code points come back through a reverse table filled from that same
 * function, so the two directions agree. The memo variants also translate line breaks, and the
 * comparison folds case by going through Unicode and back. The look-up tables are built once, on
 * first use.
 */
#include "VclText.h"

#include <QChar>
#include <array>

#include "protocol/Cp1251.h"

namespace platform::text {
namespace {

// The highest code point that Windows-1251 holds is U+2122.
constexpr char32_t kLastMapped = 0x2122;

// Indexed by code point, 8483 entries of one byte each. Slots that no byte maps to keep '?', which
// is how callers recognize a character without a byte.
const std::array<char, kLastMapped + 1>& ReverseTable() {
    static const auto table = [] {
        std::array<char, kLastMapped + 1> t;
        t.fill('?');
        for (int b = 0; b < 256; ++b) {
            char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(b));
            if (cp <= kLastMapped) t[cp] = static_cast<char>(b);
        }
        return t;
    }();
    return table;
}

char FromCodePoint(char32_t cp) { return cp <= kLastMapped ? ReverseTable()[cp] : '?'; }

bool IsLineBreak(char32_t cp) {
    return cp == '\n' || cp == QChar::ParagraphSeparator || cp == QChar::LineSeparator || cp == 0xFDD0 ||
           cp == 0xFDD1;
}

// Calls visit(code point) for every code point of the text; a lone surrogate is one unknown character.
template <class Visit>
void ForEachCodePoint(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // The size check guards a high surrogate that ends the text. Such a lone half goes to the
        // else branch, lies above kLastMapped and so converts to '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            visit(static_cast<char32_t>(c.unicode()));
        }
    }
}

// The characters of all 256 bytes, so a busy log converts a byte with one look-up.
const std::array<char16_t, 256>& CharTable() {
    static const auto table = [] {
        std::array<char16_t, 256> t;
        for (int b = 0; b < 256; ++b) t[b] = static_cast<char16_t>(cp1251::ToUnicode(static_cast<unsigned char>(b)));
        return t;
    }();
    return table;
}

}  // namespace

QString ToQString(std::string_view ansi) {
    QString out;
    out.reserve(static_cast<qsizetype>(ansi.size()));
    for (unsigned char byte : ansi) out += QChar(static_cast<char16_t>(cp1251::ToUnicode(byte)));
    return out;
}

std::string FromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    ForEachCodePoint(text, [&](char32_t cp) { out += FromCodePoint(cp); });
    return out;
}

QString Representable(const QString& text, int* position) {
    QString out;
    out.reserve(text.size());
    // The running index starts at 0 and only grows, so -1 never matches and a null `position` is
    // not written through.
    const qsizetype at = position != nullptr ? *position : -1;
    qsizetype i = 0;
    ForEachCodePoint(text, [&](char32_t cp) {
        // The output shrinks when a surrogate pair becomes one '?': with an emoji before "a",
        // position 2 becomes 1.
        if (i == at) *position = static_cast<int>(out.size());
        // U+2028 and U+2029 have no Windows-1251 byte but must survive, hence the separate test
        // for line breaks.
        const bool kept = cp == '?' || IsLineBreak(cp) || FromCodePoint(cp) != '?';
        if (kept)
            out += QString::fromUcs4(&cp, 1);
        else
            out += QChar('?');
        i += cp > 0xFFFF ? 2 : 1;
    });
    // A position at the very end is the start of no code point, so the loop cannot have moved it.
    if (i == at) *position = static_cast<int>(out.size());
    return out;
}

// Each byte gives at most one character, so a buffer of ansi.size() suffices and is cut to fit at
// the end. The six bytes of "a\r\nb\rc" become five characters: a, '\n', b, U+2028, c.
QString MemoToQString(std::string_view ansi) {
    // Written in place: a busy log converts every line it shows.
    QString out(static_cast<qsizetype>(ansi.size()), Qt::Uninitialized);
    QChar* const begin = out.data();
    QChar* at = begin;
    const std::array<char16_t, 256>& chars = CharTable();
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(ansi[i]);
        if (byte == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') {
            ++i;
            *at++ = QChar('\n');
        } else if (byte == '\r' || byte == '\n') {
            *at++ = QChar(QChar::LineSeparator);
        } else {
            *at++ = QChar(chars[byte]);
        }
    }
    out.truncate(at - begin);
    return out;
}

// U+2028 also turns into CR LF, so a lone CR or LF shown through MemoToQString comes back as two
// bytes.
std::string MemoFromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) + 16);
    ForEachCodePoint(text, [&](char32_t cp) {
        if (IsLineBreak(cp))
            out += "\r\n";
        else
            out += FromCodePoint(cp);
    });
    return out;
}

// Must count as MemoFromQString writes, without building the string: "a\nb" gives 1 + 2 + 1 = 4.
int MemoByteLength(const QString& text) {
    int length = 0;
    ForEachCodePoint(text, [&](char32_t cp) { length += IsLineBreak(cp) ? 2 : 1; });
    return length;
}

char FoldCase(char byte) {
    static const auto table = [] {
        std::array<char, 256> t;
        for (int b = 0; b < 256; ++b) {
            char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(b));
            char lower = FromCodePoint(QChar::toLower(cp));
            // A byte whose lower-case form has no Windows-1251 byte folds to itself. Folding it to
            // '?' would make unrelated bytes compare equal.
            t[b] = lower != '?' || b == '?' ? lower : static_cast<char>(b);
        }
        return t;
    }();
    return table[static_cast<unsigned char>(byte)];
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

}  // namespace platform::text
