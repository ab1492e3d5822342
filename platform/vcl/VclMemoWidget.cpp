#include "VclMemoWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "VclMemoFindBar.h"
#include "VclMemoLayout.h"
#include "VclMemoLinks.h"
#include "VclMemoTimeMargin.h"
#include "VclMemoUnreadMarker.h"
#include "VclSpellHighlighter.h"
#include "VclText.h"

namespace vcl {

using platform::text::MemoByteLength;
using platform::text::Representable;
using platform::text::MemoToQString;

namespace {

// What the program writes is no one's to undo: its edits go in with the
// document's undo off, which also drops what the user could undo before them,
// as replacing the whole text does. Undo on, every added line and every
// trimmed one would stay in the undo history and in the document's buffer.
template <class Edit>
void WithoutUndo(QTextDocument* document, Edit edit) {
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    edit();
    document->setUndoRedoEnabled(undo);
}

// A click that comes this soon after the window became active is taken as
// the click that activated it: it opens no link.
constexpr int kActivationClick = 400;  // ms

const QString kOpenLink = QStringLiteral("Открыть ссылку");
const QString kCopyLink = QStringLiteral("Копировать ссылку");

}  // namespace

MemoWidget::MemoWidget(QWidget* parent) : QPlainTextEdit(parent) {
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new MemoLayout(text));
    setDocument(text);
}

MemoWidget::~MemoWidget() = default;

void MemoWidget::SetMaxBytes(int maxBytes) { maxBytes_ = maxBytes; }

void MemoWidget::MakeTranscript() {
    margin_ = new MemoTimeMargin(this);
    findBar_ = new MemoFindBar(this);
    unread_ = std::make_unique<MemoUnreadMarker>();
    viewport()->setMouseTracking(true);
    connect(this, &QPlainTextEdit::updateRequest, margin_, [this](const QRect& rect, int dy) {
        if (dy != 0) margin_->scroll(0, dy);
        else margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    // The window's keys, wherever its focus is.
    auto key = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this, action);
        shortcut->setContext(Qt::WindowShortcut);
    };
    key(QKeySequence::Find, [this] { findBar_->Open(); });
    key(QKeySequence(Qt::Key_F3), [this] { findBar_->Next(); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findBar_->Previous(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { Zoom(window(), 1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { Zoom(window(), 1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { Zoom(window(), -1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { Zoom(window(), 0); });
    PlaceMargins();
}

bool MemoWidget::Finding() const { return findBar_ && findBar_->isVisible(); }

int MemoWidget::DateLineHeight() const { return MemoLayout::DateLineHeight(document()); }

void MemoWidget::Zoom(QWidget* window, int step) {
    for (MemoWidget* memo : window->findChildren<MemoWidget*>()) {
        const int by = step == 0 ? -memo->zoom_ : step;
        // Forms give their fonts in pixels.
        QFont font = memo->font();
        const bool pixels = font.pixelSize() > 0;
        const qreal size = (pixels ? font.pixelSize() : font.pointSizeF()) + by;
        if (size < 6) continue;  // not below a readable size
        if (pixels) font.setPixelSize(static_cast<int>(size));
        else font.setPointSizeF(size);
        memo->setFont(font);
        memo->zoom_ += by;
    }
}

void MemoWidget::PlaceMargins() {
    if (margin_ == nullptr) return;
    const int left = margin_->Width();
    const int bottom = findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
    setViewportMargins(left, 0, 0, bottom);
    const QRect inside = contentsRect();
    margin_->setGeometry(inside.left(), inside.top(), left, inside.height() - bottom);
    findBar_->setGeometry(inside.left(), inside.bottom() + 1 - bottom, inside.width(), bottom);
}

void MemoWidget::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    PlaceMargins();
}

void MemoWidget::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) PlaceMargins();
}

// A window passes its activation on to its shown children as these events.
bool MemoWidget::event(QEvent* event) {
    const bool handled = QPlainTextEdit::event(event);
    if ((event->type() != QEvent::WindowActivate && event->type() != QEvent::WindowDeactivate) || !unread_)
        return handled;
    if (event->type() == QEvent::WindowActivate) {
        activatedAt_.start();
        if (!unread_->WindowActivated()) return handled;
        // Told to a screen reader as well: the transcript's description names the first unread line.
        setAccessibleDescription(QStringLiteral("Непрочитанные сообщения начинаются со строки: ") +
                                 unread_->Marked()->text());
    } else {
        unread_->WindowLeft();
        setAccessibleDescription({});
    }
    viewport()->update();
    return handled;
}

void MemoWidget::AppendEntries(std::string_view added, const std::vector<MemoEntry>& entries, bool indent) {
    const qreal step = indent ? fontMetrics().horizontalAdvance(QStringLiteral("  ")) : 0;
    QTextBlockFormat plain, first, further;
    first.setLeftMargin(step);
    first.setTextIndent(-step);  // its wrapped or broken lines hang
    further.setLeftMargin(step);
    auto entry = entries.begin();
    auto startsEntry = [&](std::size_t at) {
        while (entry != entries.end() && entry->at < at) ++entry;
        return entry != entries.end() && entry->at == at;
    };
    const bool active = isActiveWindow();
    int firstEntry = -1;  // the block of the first entry added
    // What the screen keeps of an entry beside its text, on its first block.
    auto mark = [&](QTextCursor& cursor, std::size_t at) {
        if (!margin_ || !startsEntry(at)) return;
        const qint64 arrived =
            std::chrono::duration_cast<std::chrono::milliseconds>(entry->arrived.time_since_epoch()).count();
        bool newDay = false;
        if (arrived < dayStart_ || arrived >= dayEnd_) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(arrived).date();
            newDay = lastDay_.isValid() && day != lastDay_;
            lastDay_ = day;
            dayStart_ = day.startOfDay().toMSecsSinceEpoch();
            dayEnd_ = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        }
        cursor.block().setUserData(new MemoEntryData(arrived, newDay));
        if (firstEntry < 0) firstEntry = cursor.blockNumber();
    };
    const int firstNew = document()->blockCount() - 1;
    // The empty line after a last CR LF is where typing and the next entry go.
    enum Kind { kPlain, kFirst, kFurther };
    const QTextBlockFormat* const formats[] = {&plain, &first, &further};
    auto kindAt = [&](std::size_t at) {
        return !indent || at == added.size() ? kPlain : startsEntry(at) ? kFirst : kFurther;
    };
    // A cursor of our own, so the user's caret stays where it is; one edit,
    // so the layout follows once.
    WithoutUndo(document(), [&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        if (indent && startsEntry(0)) cursor.setBlockFormat(first);
        if (margin_) {
            // A transcript's lines go in one by one: each may hold links, and
            // each entry's first block keeps what the margin shows.
            mark(cursor, 0);
            const QTextCharFormat unformatted;
            for (std::size_t begin = 0;;) {
                std::size_t end = added.find("\r\n", begin);
                MemoLinks::Insert(cursor,
                                  MemoToQString(added.substr(begin, end == std::string_view::npos ? end : end - begin)));
                if (end == std::string_view::npos) break;
                begin = end + 2;
                cursor.insertBlock(*formats[kindAt(begin)], unformatted);
                if (begin < added.size()) mark(cursor, begin);
            }
        } else {
            // Lines of one format go in with one insert, whose line breaks make
            // blocks of the format it starts in: a busy log's lines cost the
            // document a block each, not two edits each. One conversion: its
            // '\n's are the CR LFs of `added`, one for one.
            const QString text = MemoToQString(added);
            qsizetype from = 0;  // the text not inserted yet
            qsizetype next = 0;  // where the next line starts in `text`
            int runKind = -1;    // the format its lines take; -1: the last block's, as it is
            for (std::size_t begin = 0;;) {
                const std::size_t end = added.find("\r\n", begin);
                if (end == std::string_view::npos) break;
                begin = end + 2;
                next = text.indexOf(QChar('\n'), next) + 1;
                const int kind = kindAt(begin);
                if (kind == runKind) continue;
                if (next - 1 > from) cursor.insertText(text.mid(from, next - 1 - from));
                cursor.insertBlock(*formats[kind]);
                from = next;
                runKind = kind;
            }
            if (text.size() > from) cursor.insertText(text.mid(from));
        }
        cursor.endEditBlock();
    });
    if (firstEntry >= 0) unread_->Added(document(), document()->findBlockByNumber(firstEntry).position(), active);
    if (findBar_) findBar_->BlocksAdded(firstNew);
}

void MemoWidget::RemoveFirstLines(int lines) {
    // By position: moving a cursor block by block would lay out every block it passes.
    const QTextBlock keep = document()->findBlockByNumber(lines);
    WithoutUndo(document(), [&] {
        QTextCursor cursor(document());
        cursor.setPosition(keep.isValid() ? keep.position() : document()->characterCount() - 1,
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    });
    if (findBar_) findBar_->BlocksRemoved(lines);
}

void MemoWidget::HighlightEntries(int firstBlock, std::string_view added, const std::vector<MemoEntry>& entries) {
    if (std::none_of(entries.begin(), entries.end(), [](const MemoEntry& e) { return e.highlighted; })) return;
    auto blockAt = [&](std::size_t offset) {
        int breaks = 0;
        for (std::size_t at = 0; (at = added.find("\r\n", at)) < offset; at += 2) ++breaks;
        return firstBlock + breaks;
    };
    // A soft tint of the selection colour, so it reads on light and dark palettes alike.
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(56);
    QTextBlockFormat format;
    format.setBackground(tint);
    WithoutUndo(document(), [&] {
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (!entry->highlighted) continue;
            const std::size_t begin = entry->at;
            // The entry's last line is the one its closing CR LF ends.
            const std::size_t end = std::next(entry) == entries.end() ? added.size() : std::next(entry)->at;
            const int last = blockAt(end >= begin + 2 ? end - 2 : begin);
            for (int block = blockAt(begin); block <= last; ++block) {
                QTextCursor cursor(document()->findBlockByNumber(block));
                cursor.mergeBlockFormat(format);
            }
        }
    });
}

void MemoWidget::SetSpellCheck(std::shared_ptr<TSpellCheck> check) {
    auto* layout = static_cast<MemoLayout*>(document()->documentLayout());
    layout->onTextChanged = nullptr;
    if (spelling_) spelling_->ClearMarks();
    delete spelling_;
    spelling_ = nullptr;
    if (!check) return;
    spelling_ = new SpellHighlighter(document(), std::move(check), [this] { return textCursor().position(); });
    layout->onTextChanged = [this](int from, int added) { spelling_->TextChanged(from, added); };
    connect(this, &QPlainTextEdit::cursorPositionChanged, spelling_, &SpellHighlighter::CaretMoved);
}

void MemoWidget::RecheckSpelling() {
    if (spelling_) spelling_->Recheck();
}


int MemoWidget::Room() const {
    if (maxBytes_ <= 0) return INT_MAX;
    int used = MemoByteLength(document()->toRawText()) - MemoByteLength(textCursor().selectedText());
    return maxBytes_ - used;
}

void MemoWidget::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return QPlainTextEdit::wheelEvent(event);
    const int delta = event->angleDelta().y();
    if (delta != 0) Zoom(window(), delta > 0 ? 1 : -1);
    event->accept();
}

void MemoWidget::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!margin_) return;
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int gap = DateLineHeight();
    const QColor faint = palette().color(QPalette::PlaceholderText);
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
        const auto* entry = dynamic_cast<const MemoEntryData*>(block.userData());
        if (entry == nullptr || !entry->newDay) return;
        // "15 декабря" between two rules, in the room the layout left above the entry.
        const QRect line(0, static_cast<int>(rect.top()), width, gap);
        const QString date = russian.toString(entry->Arrived().date(), QStringLiteral("d MMMM"));
        const int textWidth = fontMetrics().horizontalAdvance(date) + 12;
        painter.setPen(faint);
        painter.drawLine(4, line.center().y(), (width - textWidth) / 2, line.center().y());
        painter.drawLine((width + textWidth) / 2, line.center().y(), width - 4, line.center().y());
        painter.drawText(line, Qt::AlignCenter, date);
    });
    if (std::optional<QTextBlock> marked = unread_->Marked()) {
        ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
            if (block != *marked) return;
            const auto* entry = dynamic_cast<const MemoEntryData*>(block.userData());
            const int y = static_cast<int>(rect.top()) + (entry && entry->newDay ? gap : 0);
            painter.setPen(QPen(QColor(0xD3, 0x2F, 0x2F), 2));
            painter.drawLine(0, y, width, y);
        });
    }
}

QString MemoWidget::LinkAt(const QPoint& viewportPos) const {
    if (!margin_) return {};
    const std::optional<transcript::Link> link = MemoLinks::At(*this, viewportPos);
    return link ? QString::fromLatin1(link->target) : QString();
}

void MemoWidget::mousePressEvent(QMouseEvent* event) {
    pressedLink_.clear();
    // The click that only brings the window back opens nothing.
    const bool activating = !isActiveWindow() || (activatedAt_.isValid() && activatedAt_.elapsed() < kActivationClick);
    if (event->button() == Qt::LeftButton && !activating) pressedLink_ = LinkAt(event->position().toPoint());
    pressedAt_ = event->position().toPoint();
    QPlainTextEdit::mousePressEvent(event);
}

void MemoWidget::mouseMoveEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseMoveEvent(event);
    if (!margin_) return;
    viewport()->setCursor(LinkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void MemoWidget::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    const QString link = std::exchange(pressedLink_, {});
    // A press and release on the same link, not a selection dragged across it.
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || link.isEmpty() ||
        (at - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
        return;
    if (LinkAt(at) == link) MemoLinks::Open(link, this);
}

void MemoWidget::contextMenuEvent(QContextMenuEvent* event) {
    // As the plain text edit shows its own: no loop of the menu's own.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString link = LinkAt(viewport()->mapFrom(this, event->pos()));
    if (!link.isEmpty()) {
        QAction* before = menu->actions().value(0);
        QAction* open = new QAction(kOpenLink, menu);
        QAction* copy = new QAction(kCopyLink, menu);
        connect(open, &QAction::triggered, this, [this, link] { MemoLinks::Open(link, this); });
        connect(copy, &QAction::triggered, [link] { QGuiApplication::clipboard()->setText(link); });
        menu->insertAction(before, open);
        menu->insertAction(before, copy);
        menu->insertSeparator(before);
    }
    if (spelling_ && !isReadOnly()) {
        spelling_->OfferCorrections(*menu, cursorForPosition(event->pos()), [this](QTextCursor word, const QString& by) {
            // A correction that would not fit the limit is refused, as typing it would be.
            if (MemoByteLength(by) - MemoByteLength(word.selectedText()) > maxBytes_ - MemoByteLength(document()->toRawText()) &&
                maxBytes_ > 0) {
                QApplication::beep();
                return;
            }
            word.insertText(by);
        });
    }
    menu->popup(event->globalPos());
}

bool MemoWidget::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && margin_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<transcript::Link> link = MemoLinks::At(*this, help->pos());
        QString tip = link ? MemoLinks::ToolTip(*link) : QString();
        if (tip.isEmpty())
            if (const MemoEntryData* entry = MemoTimeMargin::EntryAt(*this, help->pos().y()))
                tip = MemoTimeMargin::FullTime(*entry);
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void MemoWidget::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier) && onCtrlEnter) {
        event->accept();
        onCtrlEnter();
        return;
    }
    if (maxBytes_ > 0 && !isReadOnly()) {
        QString typed = event->text();
        bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
        int needed = enter ? 2 : printable ? MemoByteLength(typed) : 0;
        if (needed > 0 && needed > Room()) {
            event->accept();
            QApplication::beep();
            return;
        }
    }
    const QString typed = event->text();
    const QString held = Representable(typed);
    if (held == typed) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent replaced(event->type(), event->key(), event->modifiers(), held, event->isAutoRepeat(),
                       static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
}

void MemoWidget::inputMethodEvent(QInputMethodEvent* event) {
    const QString committed = event->commitString();
    const QString held = Representable(committed);
    if (held == committed) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent replaced(event->preeditString(), event->attributes());
    replaced.setCommitString(held, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
}

void MemoWidget::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    // What does not fit is cut off, at a whole character.
    QString pasted = Representable(source->text());
    int room = Room();
    qsizetype keep = 0;
    while (keep < pasted.size()) {
        qsizetype step = pasted[keep].isHighSurrogate() && keep + 1 < pasted.size() ? 2 : 1;
        int bytes = MemoByteLength(pasted.mid(keep, step));
        if (bytes > room) break;
        room -= bytes;
        keep += step;
    }
    if (keep < pasted.size()) QApplication::beep();
    if (keep > 0) insertPlainText(pasted.left(keep));
}

}  // namespace vcl
