#include "VclMemoWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <climits>

#include "VclMemoLayout.h"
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
    enum Kind { kPlain, kFirst, kFurther };
    const QTextBlockFormat* const formats[] = {&plain, &first, &further};
    auto kindAt = [&](std::size_t at) {
        return !indent || at == added.size() ? kPlain : startsEntry(at) ? kFirst : kFurther;
    };
    // One conversion: its '\n's are the CR LFs of `added`, one for one.
    const QString text = MemoToQString(added);

    // A cursor of our own, so the user's caret stays where it is; one edit,
    // so the layout follows once. Lines of one format go in with one insert,
    // whose line breaks make blocks of the format it starts in: a busy log's
    // lines cost the document a block each, not two edits each.
    WithoutUndo(document(), [&] {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        if (indent && startsEntry(0)) cursor.setBlockFormat(first);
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
