/*
 * Keeps the first background entry in one cursor, then hands it to a second, shown one on
 * activation.
 */
#include "VclMemoUnreadMarker.h"

namespace vcl {

void MemoUnreadMarker::Added(QTextDocument* document, int position, bool windowActive) {
    // Later background entries return here, which keeps the first position.
    if (windowActive || !pending_.isNull()) return;
    pending_ = QTextCursor(document);
    pending_.setPosition(position);
}

bool MemoUnreadMarker::WindowActivated() {
    if (pending_.isNull()) return false;
    shown_ = pending_;
    pending_ = QTextCursor();
    return true;
}

void MemoUnreadMarker::WindowLeft() { shown_ = QTextCursor(); }

std::optional<QTextBlock> MemoUnreadMarker::Marked() const {
    if (shown_.isNull()) return std::nullopt;
    return shown_.block();
}

}  // namespace vcl
