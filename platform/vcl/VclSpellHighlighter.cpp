/*
 * Cuts paragraphs into words, looks each up in a cache of answers and underlines the wrong ones
 * through the block's layout formats, which leave the text and its undo history alone. A cache
 * miss takes a round trip: Mark queues the word and its paragraph, the zero-interval timer runs
 * CheckWaiting, and that fills the cache and sends the paragraph through Mark again. Recheck
 * empties cache and queues and starts over, at construction and after a word is ignored.
 */
#include "VclSpellHighlighter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include "VclText.h"
#include "protocol/Cp1251.h"

namespace vcl {

namespace {

constexpr int kSliceMs = 3;  // asking the dictionaries at most this long per turn of the idle loop
constexpr std::size_t kMostOffered = 5;
constexpr auto kSkip = cp1251::Literal("Пропустить");

bool Latin(QChar c) { return c.unicode() < 0x80 && c.isLetter(); }

QTextCharFormat Wrong() {
    QTextCharFormat wrong;
    wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    wrong.setUnderlineColor(Qt::red);
    return wrong;
}

}  // namespace

SpellHighlighter::SpellHighlighter(QTextDocument* document, std::shared_ptr<TSpellCheck> check,
                                   std::function<int()> caret)
    : QObject(document), document_(document), check_(std::move(check)), caret_(std::move(caret)) {
    idle_.setSingleShot(true);
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { CheckWaiting(); });
    // Marks text already in the document, so `caret` must be callable by now.
    Recheck();
}

void SpellHighlighter::ClearMarks() {
    idle_.stop();
    for (QTextBlock block = document_->firstBlock(); block.isValid(); block = block.next())
        if (!block.layout()->formats().isEmpty()) {
            block.layout()->clearFormats();
            document_->markContentsDirty(block.position(), block.length());
        }
}

// Counts from `at` on, so callers must step from the start of the text. "don't" gives 5; "dogs'"
// gives 4, as no letter follows its apostrophe.
int SpellHighlighter::WordAt(const QString& text, int at) {
    const int size = static_cast<int>(text.size());
    if (at >= size || !text[at].isLetter()) return 0;
    int i = at;
    // An apostrophe between Latin letters belongs to the word ("don't").
    while (i < size &&
           (text[i].isLetter() || (text[i] == u'\'' && i + 1 < size && Latin(text[i - 1]) && Latin(text[i + 1]))))
        ++i;
    return i - at;
}

bool SpellHighlighter::Mark(const QTextBlock& block) {
    static const QTextCharFormat wrong = Wrong();
    const QString text = block.text();
    const int size = static_cast<int>(text.size());
    // Negative or past the text when the caret is in another paragraph, so no word here matches
    // it.
    const int caret = caret_() - block.position();
    QList<QTextLayout::FormatRange> marks;
    bool asked = false;
    for (int start = 0, length = 0; start < size; start += length) {
        length = WordAt(text, start);
        if (length == 0) {
            length = 1;
            continue;
        }
        // Both ends count: a word at 4 of length 3 is touched by carets 4 to 7, and 7 is where the
        // caret stands while it is typed.
        if (caret >= start && caret <= start + length) {
            // Half typed: marking it at every letter would only distract.
            skipped_ = QTextCursor(block);
            skipped_.setPosition(block.position() + start);
            skipped_.setPosition(block.position() + start + length, QTextCursor::KeepAnchor);
            continue;
        }
        // Looked up by the view, so a word already known costs no copy.
        const QStringView word = QStringView(text).mid(start, length);
        auto answer = known_.constFind(qHash(word));
        // The key is only a hash, so the word is compared too: a collision counts as unknown
        // rather than borrowing another word's answer.
        if (answer == known_.cend() || answer->word != word) {
            waiting_.insert(word.toString());
            asked = true;
        } else if (!answer->correct) {
            marks.append({start, length, wrong});
        }
    }
    if (asked) {
        toMark_.append(block);
        idle_.start();
    }
    // Unchanged marks report false, which spares Remark a new layout.
    if (block.layout()->formats() == marks) return false;
    block.layout()->setFormats(marks);
    return true;
}

void SpellHighlighter::Remark(const QTextBlock& block) {
    if (block.isValid() && Mark(block)) document_->markContentsDirty(block.position(), block.length());
}

// Covers the blocks from the one holding `from` to the one holding `from + added`; a deletion
// (added 0) marks one block. Mark's result is dropped, since the layout follows anyway.
void SpellHighlighter::TextChanged(int from, int added) {
    const QTextBlock last = document_->findBlock(from + added);
    for (QTextBlock block = document_->findBlock(from); block.isValid(); block = block.next()) {
        Mark(block);
        if (block == last) break;
    }
}

void SpellHighlighter::CaretMoved() {
    if (skipped_.isNull()) return;
    const int caret = caret_();
    if (caret >= skipped_.selectionStart() && caret <= skipped_.selectionEnd()) return;
    const QTextBlock block = skipped_.block();
    // Cleared before Remark, because Mark may set it again for another word the caret now touches.
    skipped_ = QTextCursor();
    Remark(block);
}

void SpellHighlighter::CheckWaiting() {
    QElapsedTimer slice;
    slice.start();
    for (auto word = waiting_.begin(); word != waiting_.end();) {
        // Tested before each word, so one slow lookup can overrun the slice, but every turn checks
        // at least one. At 1 ms a word, three go per turn; the paragraphs wait until no word is
        // left.
        if (slice.elapsed() >= kSliceMs) {
            idle_.start();
            return;
        }
        known_.insert(qHash(*word), {*word, check_->IsCorrect(platform::text::FromQString(*word))});
        word = waiting_.erase(word);
    }
    // A paragraph gone since holds no marks; one changed was marked as it changed.
    const QList<QTextBlock> blocks = std::exchange(toMark_, {});
    // The list was taken out of toMark_ first, since Mark may append to it during this loop. A
    // paragraph queued by several edits is marked once.
    QSet<int> done;
    for (const QTextBlock& block : blocks)
        if (block.isValid() && !done.contains(block.blockNumber())) {
            done.insert(block.blockNumber());
            Remark(block);
        }
}

// With the cache empty, the underlines vanish until CheckWaiting has the answers again.
void SpellHighlighter::Recheck() {
    skipped_ = QTextCursor();
    known_.clear();
    waiting_.clear();
    toMark_.clear();
    for (QTextBlock block = document_->firstBlock(); block.isValid(); block = block.next()) Remark(block);
}

// Goes by the cached answer, not the underline, so a word left unmarked under the caret still gets
// offers if it is known to be wrong.
void SpellHighlighter::OfferCorrections(QMenu& menu, const QTextCursor& at,
                                        std::function<void(QTextCursor, const QString&)> replace) {
    const QTextBlock block = at.block();
    const QString text = block.text();
    const int column = at.position() - block.position();
    for (int start = 0, length = 0; start < text.size(); start += length) {
        length = WordAt(text, start);
        if (length == 0) {
            length = 1;
            continue;
        }
        if (column < start || column > start + length) continue;
        const QString word = text.mid(start, length);
        auto answer = known_.constFind(qHash(word));
        if (answer == known_.cend() || answer->word != word || answer->correct) return;
        QTextCursor selected(block);
        selected.setPosition(block.position() + start);
        selected.setPosition(block.position() + start + length, QTextCursor::KeepAnchor);
        // Everything is inserted before this same action, which keeps the order: corrections,
        // skip, separator, old entries. In an empty menu it is null and the inserts append.
        QAction* first = menu.actions().value(0);
        std::vector<AnsiString> offered = check_->Suggest(platform::text::FromQString(word));
        if (offered.size() > kMostOffered) offered.resize(kMostOffered);
        for (const AnsiString& correction : offered) {
            const QString by = platform::text::ToQString(correction);
            auto* action = new QAction(by, &menu);
            // Captured by value, as the action fires after this call has returned; the cursor
            // follows edits made meanwhile.
            connect(action, &QAction::triggered, this, [replace, selected, by] { replace(selected, by); });
            menu.insertAction(first, action);
        }
        auto* skip = new QAction(platform::text::ToQString(kSkip), &menu);
        connect(skip, &QAction::triggered, this, [this, word] {
            check_->Ignore(platform::text::FromQString(word));
            // The cache still holds the word as wrong, so without this its underlines would stay.
            Recheck();
        });
        menu.insertAction(first, skip);
        menu.insertSeparator(first);
        return;
    }
}

}  // namespace vcl
