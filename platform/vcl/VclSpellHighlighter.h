// The wavy red underline under misspelled words of a memo, and the
// corrections its context menu offers. A paragraph's marks are set as its
// text changes, just before it is laid out again, from what is known of its
// words; words not seen before are asked of the spell check when the main
// thread is idle, a few milliseconds at a time, and their paragraphs marked
// then. So a long paste never holds typing up, and a key press lays its
// paragraph out once. The word the caret touches is left alone while it is
// being typed, and checked once the caret leaves it.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/vcl/Vcl.h"

class QMenu;
class QTextDocument;

namespace vcl {

class SpellHighlighter : public QObject {
    Q_OBJECT

public:
    // `caret`: where the caret of the box is (a document position).
    SpellHighlighter(QTextDocument* document, std::shared_ptr<TSpellCheck> check, std::function<int()> caret);
    // Takes every mark off (before the checking ends while the text stays).
    void ClearMarks();

    // The text changed (as the document tells its layout), before the layout follows.
    void TextChanged(int from, int added);
    // The caret moved: a word left unchecked under it is checked once it has left.
    void CaretMoved();
    // Forgets every answer and checks the whole text again.
    void Recheck();
    // Puts the corrections of the marked word at `at` (if it is one) and
    // "Пропустить" at the top of `menu`; choosing a correction hands the
    // word's cursor and the correction to `replace`.
    void OfferCorrections(QMenu& menu, const QTextCursor& at,
                          std::function<void(QTextCursor word, const QString& by)> replace);

    // The length of the word that starts at `at`; 0 where none does.
    static int WordAt(const QString& text, int at);

private:
    // Sets a paragraph's marks; true when they changed.
    bool Mark(const QTextBlock& block);
    // The same for a paragraph whose text did not change: it is laid out anew.
    void Remark(const QTextBlock& block);
    void CheckWaiting();

    QTextDocument* document_;
    std::shared_ptr<TSpellCheck> check_;
    std::function<int()> caret_;
    QTextCursor skipped_;  // selects the word left unchecked under the caret, if any
    struct Known {
        QString word;
        bool correct;
    };
    QHash<std::size_t, Known> known_;  // by the word's hash
    QSet<QString> waiting_;            // words to ask about when idle
    QList<QTextBlock> toMark_;         // paragraphs that hold them
    QTimer idle_;
};

}  // namespace vcl
