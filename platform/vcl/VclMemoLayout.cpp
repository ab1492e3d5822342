#include "VclMemoLayout.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "VclMemoEntry.h"

namespace vcl {

// The plain-text layout lays a block out lazily and then asks for its
// rectangle before every use (painting, scrolling, the caret), so this is
// where its lines move: once, as they stay laid out until the text changes.
void MemoLayout::documentChanged(int from, int removed, int added) {
    if (onTextChanged) onTextChanged(from, added);
    QPlainTextDocumentLayout::documentChanged(from, removed, added);
}

QRectF MemoLayout::blockBoundingRect(const QTextBlock& block) const {
    Indent(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

int MemoLayout::DateLineHeight(const QTextDocument* document) {
    return QFontMetrics(document->defaultFont()).height() + 4;
}

void MemoLayout::Indent(const QTextBlock& block) const {
    if (!block.isValid()) return;
    const QTextBlockFormat format = block.blockFormat();
    const qreal rest = format.leftMargin(), first = rest + format.textIndent();
    const auto* entry = dynamic_cast<const MemoEntryData*>(block.userData());
    const qreal above = entry && entry->newDay ? DateLineHeight(document()) : 0;
    if (rest == 0 && first == 0 && above == 0) return;
    QTextLayout* layout = block.layout();
    ensureBlockLayout(block);
    if (layout->lineCount() == 0) return;

    const qreal margin = document()->documentMargin();
    const QTextLine top = layout->lineAt(0);
    const bool placed = top.x() == margin + first && top.y() == above &&
                        (layout->lineCount() == 1 || layout->lineAt(1).x() == margin + rest);
    if (placed) return;
    // Every line of the plain layout, and of ours less its indent, spans the width.
    const qreal width = top.width() + (top.x() - margin);

    layout->beginLayout();
    qreal y = above;
    for (int i = 0;; ++i) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        const qreal x = i == 0 ? first : rest;
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max<qreal>(width - x, 1));
        line.setPosition(QPointF(margin + x, y));
        y += line.height();
        if (line.leading() < 0) y += std::ceil(line.leading());
    }
    layout->endLayout();

    QTextBlock counted = block;
    const int lines = block.isVisible() ? layout->lineCount() : 0;
    if (counted.lineCount() != lines) {
        counted.setLineCount(lines);
        emit const_cast<MemoLayout*>(this)->documentSizeChanged(documentSize());
    }
}

}  // namespace vcl
