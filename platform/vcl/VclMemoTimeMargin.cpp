/*
 * Paints arrival times beside a memo's shown blocks and gives the full time as a tooltip. The time
 * comes from the MemoEntryData on a block: painting skips a block without it, while EntryAt walks
 * back to an earlier one that has it. Block rectangles are in viewport coordinates, so painting
 * adds the viewport's offset from the margin and the tooltip subtracts it.
 */
#include "VclMemoTimeMargin.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QTextBlock>
#include <QToolTip>

#include "VclMemoEntry.h"
#include "VclMemoWidget.h"

namespace vcl {

MemoTimeMargin::MemoTimeMargin(MemoWidget* memo) : QWidget(memo), memo_(memo) {}

int MemoTimeMargin::Width() const { return memo_->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 8; }

// The document owns the result, so it must not be kept across a change of the text.
const MemoEntryData* MemoTimeMargin::EntryAt(const MemoWidget& memo, int y) {
    const MemoEntryData* found = nullptr;
    memo.ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
        // The bottom is excluded, so a point where two blocks meet belongs to the lower one.
        if (found || y < rect.top() || y >= rect.bottom()) return;
        // A further line of an entry belongs to the entry above it.
        for (QTextBlock b = block; b.isValid() && !found; b = b.previous())
            found = dynamic_cast<const MemoEntryData*>(b.userData());
    });
    return found;
}

QString MemoTimeMargin::FullTime(const MemoEntryData& entry) {
    return QStringLiteral("получено ") + entry.Arrived().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

void MemoTimeMargin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(memo_->font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int gap = memo_->DateLineHeight();
    const int lineHeight = memo_->fontMetrics().height();
    const int top = memo_->viewport()->y() - y();
    memo_->ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
        const auto* entry = dynamic_cast<const MemoEntryData*>(block.userData());
        if (entry == nullptr) return;
        const int at = top + static_cast<int>(rect.top()) + (entry->newDay ? gap : 0);
        painter.drawText(QRect(0, at, width() - 4, lineHeight), Qt::AlignRight | Qt::AlignTop,
                         entry->Arrived().toString(QStringLiteral("HH:mm")));
    });
}

bool MemoTimeMargin::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const MemoEntryData* entry = EntryAt(*memo_, help->pos().y() - (memo_->viewport()->y() - y()));
    if (entry) QToolTip::showText(help->globalPos(), FullTime(*entry), this);
    else QToolTip::hideText();
    return true;
}

}  // namespace vcl
