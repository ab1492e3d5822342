// The addresses of a transcript's lines as links: how they are put into the
// text (a character format; the characters stay what arrived), found under
// the pointer, and opened with the desktop's default program. The format
// only marks a link: what it opens is read again from its line when needed,
// since a document keeps every distinct format it ever held, and a format
// per address would grow without bound under a flood of addresses.
#pragma once

#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <optional>

#include "transcript/LinkFinder.h"

class QWidget;

namespace vcl {

class MemoWidget;

class MemoLinks {
public:
    // Inserts `text` at the cursor, its addresses as links, the rest plain.
    static void Insert(QTextCursor& cursor, const QString& text);
    // The link under a point of the memo's viewport.
    static std::optional<transcript::Link> At(const MemoWidget& memo, const QPoint& viewportPos);
    // What its tooltip says: what it opens, and a warning for a host that mixes scripts.
    static QString ToolTip(const transcript::Link& link);
    // xdg-open (through QDesktopServices, without a shell) with the target as
    // it is, clicked in window `from`.
    static void Open(const QString& target, QWidget* from);
};

}  // namespace vcl
