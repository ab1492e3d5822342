#include "VclMemoWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>
#include <algorithm>
#include <climits>

#include "VclText.h"

namespace vcl {

using platform::text::MemoByteLength;

MemoWidget::MemoWidget(QWidget* parent) : QPlainTextEdit(parent) {}

void MemoWidget::SetMaxBytes(int maxBytes) { maxBytes_ = maxBytes; }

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
    QPlainTextEdit::keyPressEvent(event);
}

void MemoWidget::insertFromMimeData(const QMimeData* source) {
    if (maxBytes_ <= 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // What does not fit is cut off, at a whole character.
    QString pasted = source->text();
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
