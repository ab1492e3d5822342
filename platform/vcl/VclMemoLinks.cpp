#include "VclMemoLinks.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <string_view>

#include "VclMemoWidget.h"
#include "transcript/LinkFinder.h"

namespace vcl {
namespace {

const QString kMixedScripts = QStringLiteral("Внимание: имя сайта смешивает алфавиты и может выдавать себя за другое. "
                                             "Настоящий адрес: ");

QTextCharFormat LinkFormat(const transcript::Link& link) {
    QTextCharFormat format;
    const QString target = QString::fromLatin1(link.target);
    format.setAnchor(true);
    format.setAnchorHref(target);
    format.setFontUnderline(true);
    if (link.mixedScripts) {
        // Marked, and told what it really is.
        format.setForeground(QColor(0xB0, 0x00, 0x20));
        format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        format.setUnderlineColor(QColor(0xB0, 0x00, 0x20));
        format.setToolTip(kMixedScripts + target);
    } else {
        format.setForeground(QGuiApplication::palette().link());
        format.setToolTip(target);
    }
    return format;
}

}  // namespace

void MemoLinks::Insert(QTextCursor& cursor, const QString& text) {
    const QTextCharFormat plain;
    const std::u16string_view chars(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    qsizetype done = 0;
    for (const transcript::Link& link : transcript::FindLinks(chars)) {
        if (link.start > done) cursor.insertText(text.mid(done, link.start - done), plain);
        cursor.insertText(text.mid(link.start, link.length), LinkFormat(link));
        done = link.start + link.length;
    }
    if (done < text.size()) cursor.insertText(text.mid(done), plain);
}

QTextCharFormat MemoLinks::At(const MemoWidget& memo, const QPoint& viewportPos) {
    QTextCharFormat found;
    memo.ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
        if (!rect.contains(viewportPos)) return;
        const QPointF local = QPointF(viewportPos) - rect.topLeft();
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (!line.rect().contains(local) || local.x() > line.naturalTextRect().right()) continue;
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().contains(block.position() + at)) found = it.fragment().charFormat();
        }
    });
    return found;
}

void MemoLinks::Open(const QString& target) { QDesktopServices::openUrl(QUrl::fromEncoded(target.toLatin1(), QUrl::StrictMode)); }

}  // namespace vcl
