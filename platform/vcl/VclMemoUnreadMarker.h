// Where the unread lines of a transcript begin: the first entry that came
// while its window was in the background, marked once the window is active
// again, until the window is left. Positions follow the text as its oldest
// lines go: a marked entry that went leaves the mark on the first line kept,
// which is then unread as well.
#pragma once

#include <QTextBlock>
#include <QTextCursor>
#include <optional>

namespace vcl {

class MemoUnreadMarker {
public:
    // An entry was added at `position`, with its window active or not.
    void Added(QTextDocument* document, int position, bool windowActive);
    // The window became active: true when a marker shows from now on.
    bool WindowActivated();
    // The window was left: the marker goes.
    void WindowLeft();
    // The first unread entry's block while the marker shows.
    std::optional<QTextBlock> Marked() const;

private:
    QTextCursor pending_;  // the first entry that came in the background, until the window is active
    QTextCursor shown_;
};

}  // namespace vcl
