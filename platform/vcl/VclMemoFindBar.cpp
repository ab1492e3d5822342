/*
 * Searches a memo's document and keeps the matches in step with it as blocks arrive and go. Typing
 * restarts a timer whose end runs Search; Search fills results_ through FindIn, and Show turns the
 * current match into a count, a caret position and highlights. BlocksAdded searches the new blocks
 * alone and BlocksRemoved drops the matches of those that went, both without moving the reader.
 * Scrolling runs Highlight again, since only matches near the screen are marked.
 */
#include "VclMemoFindBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <string_view>
#include <vector>

#include "VclMemoWidget.h"
#include "VclText.h"
#include "platform/vcl/Vcl.h"
#include "transcript/TextSearch.h"

namespace vcl {
namespace {

// Typing searches once this long has passed without a key.
constexpr int kTypingPause = 150;  // ms

// The matches in the blocks from `first` on, by block. One search over the
// document's text at once: a block ends in a paragraph separator, which no
// pattern typed into a line holds, so no match runs from one block into the next.
std::vector<transcript::Match> FindIn(const QTextDocument* document, int first, const QString& pattern, bool matchCase) {
    const QTextBlock from = document->findBlockByNumber(first);
    if (!from.isValid()) return {};
    // The raw text has one character per document position, so an index in it plus the first
    // block's position is a position in the document.
    const QString text = document->toRawText().mid(from.position());
    // The views point into text and pattern without copying, so both strings must outlive the
    // search.
    const std::u16string_view chars(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    const std::u16string_view wanted(reinterpret_cast<const char16_t*>(pattern.utf16()),
                                     static_cast<std::size_t>(pattern.size()));
    // The whole text goes in as one piece, so each match comes back with an offset into that
    // piece; the loop below turns it into a block number and an offset within the block.
    std::vector<transcript::Match> found = transcript::TextSearch(wanted, matchCase).FindAll({chars});
    QTextBlock block = from;
    for (transcript::Match& match : found) {
        // With the first block at 100, a match at offset 25 lies at 125; in a block that begins at
        // 120 it becomes offset 5. The block only ever moves forward, which needs the matches in
        // ascending order and makes this a single pass.
        const int at = from.position() + match.start;
        while (block.isValid() && block.position() + block.length() <= at) block = block.next();
        match = {static_cast<std::size_t>(block.blockNumber()), at - block.position(), match.length};
    }
    return found;
}

// Highlights stand on the blocks this far around those on the screen; a
// scroll brings them along. Thousands of highlights at once would cost
// more than the search.
constexpr int kHighlightReach = 100;  // blocks

}  // namespace

MemoFindBar::MemoFindBar(MemoWidget* memo)
    : QWidget(memo), memo_(memo), box_(new QLineEdit(this)), matchCase_(new QCheckBox(QStringLiteral("Учитывать регистр"), this)),
      count_(new QLabel(this)) {
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    box_->setObjectName(QStringLiteral("FindText"));
    box_->setAccessibleName(QStringLiteral("Найти"));
    box_->setPlaceholderText(QStringLiteral("Найти"));
    matchCase_->setObjectName(QStringLiteral("FindMatchCase"));
    count_->setObjectName(QStringLiteral("FindCount"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(box_, 1);
    row->addWidget(matchCase_);
    row->addWidget(count_);
    setFocusProxy(box_);
    // Hidden explicitly, because a child widget would otherwise appear together with its parent.
    // The isHidden() tests elsewhere rely on this to tell a closed bar from an open one.
    hide();

    pause_.setSingleShot(true);
    pause_.setInterval(kTypingPause);
    connect(&pause_, &QTimer::timeout, this, &MemoFindBar::Search);
    // textEdited reports the user's edits, not setText. Starting a running timer restarts it, so
    // each key begins the 150 ms anew.
    connect(box_, &QLineEdit::textEdited, &pause_, qOverload<>(&QTimer::start));
    connect(box_, &QLineEdit::returnPressed, this, &MemoFindBar::Next);
    connect(matchCase_, &QCheckBox::toggled, this, &MemoFindBar::Search);
    connect(memo_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MemoFindBar::Highlight);
}

void MemoFindBar::Open() {
    if (isHidden()) {
        QWidget* focused = QApplication::focusWidget();
        // Remembered only when the bar goes from closed to open, so a second Open while it has the
        // focus does not lose the way back.
        focusBefore_ = focused && focused != box_ && focused != matchCase_ ? focused : nullptr;
        show();
        memo_->update();
    }
    box_->setFocus(Qt::ShortcutFocusReason);
    box_->selectAll();
    // Close emptied the results but left the text in the box, so that text is searched again.
    if (!box_->text().isEmpty()) Search();
}

void MemoFindBar::Close() {
    pause_.stop();
    hide();
    results_.Reset({}, 0);
    memo_->setExtraSelections({});
    count_->clear();
    // Back to where the user was; from the transcript itself on to the input box after it.
    QWidget* back = focusBefore_;
    // focusBefore_ also turns null by itself when its widget has been deleted, and the focus then
    // takes this same way.
    if (back == nullptr || back == memo_) back = memo_->nextInFocusChain();
    if (back) back->setFocus(Qt::OtherFocusReason);
    memo_->update();
}

void MemoFindBar::Next() {
    if (isHidden()) return Open();
    // Search shows a match itself, so returning here keeps Enter from stepping past it.
    if (Changed()) return Search();  // Enter before the pause is over: the search first
    results_.Next();
    Show(true);
}

void MemoFindBar::Previous() {
    if (isHidden()) return Open();
    if (Changed()) return Search();
    results_.Previous();
    Show(true);
}

// The timer catches text that was changed and typed back; the comparison catches a change that did
// not start the timer.
bool MemoFindBar::Changed() const { return pause_.isActive() || box_->text() != searched_; }

void MemoFindBar::Search() {
    // A search started by Enter or the tick box makes the pending one needless.
    pause_.stop();
    const QString pattern = box_->text();
    searched_ = pattern;
    // From where the reader is: the first block on the screen.
    int from = 0;
    memo_->ForEachShownBlock([&](const QTextBlock& block, const QRectF&) {
        if (from == 0) from = block.blockNumber();
    });
    results_.Reset(pattern.isEmpty() ? std::vector<transcript::Match>{}
                                     : FindIn(memo_->document(), 0, pattern, matchCase_->isChecked()),
                   static_cast<std::size_t>(from));
    Show(true);
}

// Matches already found stay valid when blocks are added at the end, so only the text from the
// first new block on is searched.
void MemoFindBar::BlocksAdded(int first) {
    if (isHidden() || box_->text().isEmpty()) return;
    results_.Append(FindIn(memo_->document(), first, box_->text(), matchCase_->isChecked()));
    Show(false);
}

void MemoFindBar::BlocksRemoved(int blocks) {
    if (isHidden()) return;
    // Matches are kept by block number, so they must shift along with the blocks. The document
    // must already be without the removed ones, as Show looks the matches up in it.
    results_.DropFront(static_cast<std::size_t>(blocks));
    Show(false);
}

QString MemoFindBar::Count() const { return count_->text(); }

void MemoFindBar::Show(bool move) {
    const std::vector<transcript::Match>& all = results_.All();
    const QTextDocument* document = memo_->document();
    QTextCursor at;
    if (const std::optional<std::size_t> current = results_.Current()) {
        const transcript::Match& m = all[*current];
        const QTextBlock block = document->findBlockByNumber(static_cast<int>(m.text));
        at = QTextCursor(block);
        at.setPosition(block.position() + m.start);
        at.setPosition(block.position() + m.start + m.length, QTextCursor::KeepAnchor);
    }
    // The last case reads Current unchecked, so it relies on there being a current match whenever
    // there are any. It counts from 0 and the bar from 1: index 2 among 17 matches reads "3 из
    // 17".
    const QString said = box_->text().isEmpty() ? QString()
                         : all.empty()          ? QStringLiteral("Не найдено")
                                                : QStringLiteral("%1 из %2").arg(*results_.Current() + 1).arg(all.size());
    count_->setText(said);
    if (move && !at.isNull()) {
        QTextCursor caret = at;
        // Only the caret goes to the match, with no selection; the highlight marks the match
        // itself.
        caret.clearSelection();
        memo_->setTextCursor(caret);
        memo_->ensureCursorVisible();
    }
    // Needed even after the scroll above, because the current match can change without the view
    // moving.
    Highlight();
    // Spoken only on a move, so a transcript that keeps growing does not interrupt a screen reader
    // with each new count.
    if (move && !said.isEmpty()) Application->Announce(platform::text::FromQString(said));
}

void MemoFindBar::Highlight() {
    if (isHidden()) return;
    QTextCharFormat every, current;
    every.setBackground(QColor(0xFF, 0xEB, 0x3B));
    every.setForeground(Qt::black);
    current.setBackground(QColor(0xFF, 0x98, 0x00));
    current.setForeground(Qt::black);
    int top = -1, bottom = -1;
    memo_->ForEachShownBlock([&](const QTextBlock& block, const QRectF&) {
        if (top < 0) top = block.blockNumber();
        bottom = block.blockNumber();
    });
    // With blocks 250 to 290 on the screen, matches in blocks 150 to 390 are marked; near the
    // start the lower end stops at 0.
    const std::size_t low = static_cast<std::size_t>(std::max(0, top - kHighlightReach));
    const std::size_t high = static_cast<std::size_t>(std::max(0, bottom + kHighlightReach));
    const std::vector<transcript::Match>& all = results_.All();
    // The binary search needs the matches sorted by block number, and spares walking all of them
    // on every scroll.
    auto first = std::lower_bound(all.begin(), all.end(), low,
                                  [](const transcript::Match& m, std::size_t line) { return m.text < line; });
    QList<QTextEdit::ExtraSelection> marks;
    const QTextDocument* document = memo_->document();
    for (auto m = first; m != all.end() && m->text <= high; ++m) {
        const QTextBlock block = document->findBlockByNumber(static_cast<int>(m->text));
        if (!block.isValid()) continue;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + m->start);
        cursor.setPosition(block.position() + m->start + m->length, QTextCursor::KeepAnchor);
        const bool isCurrent = results_.Current() == static_cast<std::size_t>(m - all.begin());
        marks.append({cursor, isCurrent ? current : every});
    }
    // Replaces the memo's whole set of extra selections, so marks that are out of reach disappear,
    // and so would any set by other code.
    memo_->setExtraSelections(marks);
}

void MemoFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    // Other keys get the default handling, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

}  // namespace vcl
