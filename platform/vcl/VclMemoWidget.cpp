#include "VclMemoWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <climits>

#include "VclMemoLayout.h"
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

}  // namespace

MemoWidget::MemoWidget(QWidget* parent) : QPlainTextEdit(parent) {
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new MemoLayout(text));
    setDocument(text);
}

void MemoWidget::SetMaxBytes(int maxBytes) { maxBytes_ = maxBytes; }

void MemoWidget::AppendEntries(std::string_view added, const std::vector<std::size_t>& entries, bool indent) {
    const qreal step = indent ? fontMetrics().horizontalAdvance(QStringLiteral("  ")) : 0;
    QTextBlockFormat plain, first, further;
    first.setLeftMargin(step);
    first.setTextIndent(-step);  // its wrapped or broken lines hang
    further.setLeftMargin(step);
    auto entry = entries.begin();
    auto startsEntry = [&](std::size_t at) {
        while (entry != entries.end() && *entry < at) ++entry;
        return entry != entries.end() && *entry == at;
    };
    // The empty line after a last CR LF is where typing and the next entry go.
    auto formatAt = [&](std::size_t at) {
        return !indent || at == added.size() ? plain : startsEntry(at) ? first : further;
    };

    // A cursor of our own, so the user's caret stays where it is; one edit,
    // so the layout follows once.
    WithoutUndo(document(), [&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        if (indent && startsEntry(0)) cursor.setBlockFormat(first);
        for (std::size_t begin = 0;;) {
            std::size_t end = added.find("\r\n", begin);
            cursor.insertText(MemoToQString(added.substr(begin, end == std::string_view::npos ? end : end - begin)));
            if (end == std::string_view::npos) break;
            begin = end + 2;
            cursor.insertBlock(formatAt(begin));
        }
        cursor.endEditBlock();
    });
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
}

void MemoWidget::HighlightEntries(int firstBlock, std::string_view added, const std::vector<std::size_t>& entries,
                                  const std::vector<std::size_t>& marked) {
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
        for (std::size_t begin : marked) {
            auto next = std::upper_bound(entries.begin(), entries.end(), begin);
            // The entry's last line is the one its closing CR LF ends.
            const std::size_t end = next == entries.end() ? added.size() : *next;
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

void MemoWidget::contextMenuEvent(QContextMenuEvent* event) {
    // As the plain text edit shows its own: no loop of the menu's own.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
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

int MemoWidget::Room() const {
    if (maxBytes_ <= 0) return INT_MAX;
    int used = MemoByteLength(document()->toRawText()) - MemoByteLength(textCursor().selectedText());
    return maxBytes_ - used;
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
