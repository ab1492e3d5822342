// The widget of a memo or rich edit: plain text whose length is limited in
// Windows-1251 bytes (a line break counts two), and an optional Ctrl+Enter
// action. One block per line of the model (a lone CR or LF breaks the line
// inside its block), so that both count lines alike; the further lines of
// one added entry may hang indented.
//
// A transcript (MakeTranscript) also shows each entry's arrival time in a
// margin and a date line where the day changes, opens its addresses as
// links, marks where the lines that came in the background begin, and finds
// (Ctrl+F). Ctrl+Plus, Ctrl+Minus, Ctrl+0 and Ctrl+wheel size the text of
// every memo of its window, for the session.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "VclMemoEntry.h"
#include "platform/vcl/Vcl.h"

namespace vcl {

class MemoFindBar;
class MemoTimeMargin;
class MemoUnreadMarker;
class SpellHighlighter;

class MemoWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoWidget(QWidget* parent);
    ~MemoWidget() override;

    void SetMaxBytes(int maxBytes);  // 0: no limit
    // Main thread, once, before lines are added.
    void MakeTranscript();
    bool Finding() const;  // the find bar is open: new lines do not scroll the view away
    // Appends the model's bytes (CR LF between lines); each of `entries`
    // (ascending) begins an entry. With `indent` every line of an entry
    // after its first starts two spaces in. Neither this nor RemoveFirstLines
    // leaves a step to undo: the undo history is empty after either.
    void AppendEntries(std::string_view added, const std::vector<MemoEntry>& entries, bool indent);
    void RemoveFirstLines(int lines);
    // After AppendEntries: highlights those of `entries` marked so, whose
    // text went in from block `firstBlock` on.
    void HighlightEntries(int firstBlock, std::string_view added, const std::vector<MemoEntry>& entries);
    std::function<void()> onCtrlEnter;

    // For the margin and the find bar: the blocks on the screen, top down,
    // with where each stands in the viewport.
    template <class Visit>
    void ForEachShownBlock(Visit visit) const {
        const QPointF offset = contentOffset();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF rect = blockBoundingGeometry(block).translated(offset);
            if (rect.top() > viewport()->height()) break;
            if (block.isVisible()) visit(block, rect);
        }
    }
    // The size of the text of every memo of `window`: +1 or -1 steps, 0 back to the start.
    static void Zoom(QWidget* window, int step);
    int DateLineHeight() const;
    void SetSpellCheck(std::shared_ptr<TSpellCheck> check);
    void RecheckSpelling();

protected:
    // What is typed, pasted or committed by an input method goes in as an
    // 8-bit box would hold it: a character Windows-1251 lacks becomes '?'.
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int Room() const;  // bytes still free once the selection is replaced
    void PlaceMargins();
    QString LinkAt(const QPoint& viewportPos) const;  // the target of the link there, or empty
    int maxBytes_ = 0;
    int zoom_ = 0;  // steps from the form's size
    QDate lastDay_;  // of the entry added last
    qint64 dayStart_ = 0, dayEnd_ = 0;  // that day, in milliseconds since the epoch
    MemoTimeMargin* margin_ = nullptr;  // a transcript's
    MemoFindBar* findBar_ = nullptr;
    std::unique_ptr<MemoUnreadMarker> unread_;
    QString pressedLink_;
    QPoint pressedAt_;
    QElapsedTimer activatedAt_;  // since the window last became active  // a left press on a link that may open it on release
    SpellHighlighter* spelling_ = nullptr;  // owned by the document
};

}  // namespace vcl
