// The addresses of a transcript's lines as links: how they are put into the
// text (a character format; the characters stay what arrived), found under
// the pointer, and opened with the desktop's default program.
#pragma once

#include <QPoint>
#include <QString>
#include <QTextCursor>

namespace vcl {

class MemoWidget;

class MemoLinks {
public:
    // Inserts `text` at the cursor, its addresses as links, the rest plain.
    static void Insert(QTextCursor& cursor, const QString& text);
    // The link's format under a point of the memo's viewport (anchor off if none).
    static QTextCharFormat At(const MemoWidget& memo, const QPoint& viewportPos);
    // xdg-open (through QDesktopServices, without a shell) with the target as it is.
    static void Open(const QString& target);
};

}  // namespace vcl
