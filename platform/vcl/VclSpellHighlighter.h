// The wavy red underline under misspelled words of a memo, and the
// corrections its context menu offers. Each paragraph is checked as it
// changes, from what is known of its words; the words not seen before are
// asked of the spell check when the main thread is idle, a few milliseconds
// at a time, and their paragraphs marked then. So a long paste never holds
// typing up.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/vcl/Vcl.h"

class QMenu;

namespace vcl {

class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    SpellHighlighter(QTextDocument* document, std::shared_ptr<TSpellCheck> check);

    // Forgets every answer and checks the whole text again.
    void Recheck();
    // Puts the corrections of the marked word at `at` (if it is one) and
    // "Пропустить" at the top of `menu`; choosing a correction hands the
    // word's cursor and the correction to `replace`.
    void OfferCorrections(QMenu& menu, const QTextCursor& at,
                          std::function<void(QTextCursor word, const QString& by)> replace);

    // The spans [start, start + length) of a paragraph's words.
    static QList<std::pair<int, int>> Words(const QString& text);

protected:
    void highlightBlock(const QString& text) override;

private:
    void CheckWaiting();

    std::shared_ptr<TSpellCheck> check_;
    QHash<QString, bool> known_;     // word: correct
    QSet<QString> waiting_;          // words to ask about when idle
    QList<QTextBlock> toMark_;       // paragraphs that hold them
    QTimer idle_;
};

}  // namespace vcl
