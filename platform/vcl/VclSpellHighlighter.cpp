#include "VclSpellHighlighter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTextCharFormat>

#include "VclText.h"
#include "protocol/Cp1251.h"

namespace vcl {

namespace {

constexpr int kSliceMs = 3;          // asking the dictionaries at most this long per turn of the idle loop
constexpr qsizetype kMostOffered = 5;
constexpr auto kSkip = cp1251::Literal("Пропустить");

bool Latin(QChar c) { return c.unicode() < 0x80 && c.isLetter(); }

}  // namespace

SpellHighlighter::SpellHighlighter(QTextDocument* document, std::shared_ptr<TSpellCheck> check)
    : QSyntaxHighlighter(document), check_(std::move(check)) {
    idle_.setSingleShot(true);
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { CheckWaiting(); });
}

QList<std::pair<int, int>> SpellHighlighter::Words(const QString& text) {
    QList<std::pair<int, int>> words;
    const int size = static_cast<int>(text.size());
    for (int i = 0; i < size;) {
        if (!text[i].isLetter()) {
            ++i;
            continue;
        }
        const int begin = i;
        // An apostrophe between Latin letters belongs to the word ("don't").
        while (i < size && (text[i].isLetter() ||
                            (text[i] == u'\'' && i + 1 < size && Latin(text[i - 1]) && Latin(text[i + 1]))))
            ++i;
        words.append({begin, i - begin});
    }
    return words;
}

void SpellHighlighter::highlightBlock(const QString& text) {
    QTextCharFormat wrong;
    wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    wrong.setUnderlineColor(Qt::red);
    bool asked = false;
    for (auto [start, length] : Words(text)) {
        const QString word = text.mid(start, length);
        auto answer = known_.constFind(word);
        if (answer == known_.cend()) {
            waiting_.insert(word);
            asked = true;
        } else if (!*answer) {
            setFormat(start, length, wrong);
        }
    }
    if (asked) {
        toMark_.append(currentBlock());
        idle_.start();
    }
}

void SpellHighlighter::CheckWaiting() {
    QElapsedTimer slice;
    slice.start();
    for (auto word = waiting_.begin(); word != waiting_.end();) {
        if (slice.elapsed() >= kSliceMs) {
            idle_.start();
            return;
        }
        known_.insert(*word, check_->IsCorrect(platform::text::FromQString(*word)));
        word = waiting_.erase(word);
    }
    // A paragraph gone or changed since has been marked again as it changed.
    const QList<QTextBlock> blocks = std::exchange(toMark_, {});
    QSet<int> done;
    for (const QTextBlock& block : blocks)
        if (block.isValid() && block.document() == document() && !done.contains(block.blockNumber())) {
            done.insert(block.blockNumber());
            rehighlightBlock(block);
        }
}

void SpellHighlighter::Recheck() {
    known_.clear();
    waiting_.clear();
    toMark_.clear();
    rehighlight();
}

void SpellHighlighter::OfferCorrections(QMenu& menu, const QTextCursor& at,
                                        std::function<void(QTextCursor, const QString&)> replace) {
    const QTextBlock block = at.block();
    const int column = at.position() - block.position();
    for (auto [start, length] : Words(block.text())) {
        if (column < start || column > start + length) continue;
        const QString word = block.text().mid(start, length);
        if (known_.value(word, true)) return;
        QTextCursor selected(block);
        selected.setPosition(block.position() + start);
        selected.setPosition(block.position() + start + length, QTextCursor::KeepAnchor);
        QAction* first = menu.actions().value(0);
        std::vector<AnsiString> offered = check_->Suggest(platform::text::FromQString(word));
        if (offered.size() > kMostOffered) offered.resize(kMostOffered);
        for (const AnsiString& correction : offered) {
            const QString by = platform::text::ToQString(correction);
            auto* action = new QAction(by, &menu);
            connect(action, &QAction::triggered, this, [replace, selected, by] { replace(selected, by); });
            menu.insertAction(first, action);
        }
        auto* skip = new QAction(platform::text::ToQString(kSkip), &menu);
        connect(skip, &QAction::triggered, this, [this, word] {
            check_->Ignore(platform::text::FromQString(word));
            Recheck();
        });
        menu.insertAction(first, skip);
        menu.insertSeparator(first);
        return;
    }
}

}  // namespace vcl
