/*
 * Writes text with its links formatted as anchors and finds a link again from a point on the
 * screen. The format holds no target, so At runs FindLinks over the block's text once more and
 * compares the character under the pointer with the ranges returned. ToolTip shows the target
 * found, and Open hands one to the desktop.
 */
#include "VclMemoLinks.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <array>
#include <string_view>

#include "VclMemoWidget.h"
#include "VclWaylandAttention.h"
#include "transcript/LinkFinder.h"

namespace vcl {
namespace {

const QString kMixedScripts = QStringLiteral("Внимание: имя сайта смешивает алфавиты и может выдавать себя за другое. "
                                             "Настоящий адрес: ");

const QTextCharFormat& LinkFormat(bool mixedScripts) {
    // Built on the first call and kept, so the palette is read once, and a QGuiApplication has to
    // exist by then.
    static const std::array<QTextCharFormat, 2> formats = [] {
        QTextCharFormat plain, marked;
        for (QTextCharFormat* format : {&plain, &marked}) {
            format->setAnchor(true);
            format->setFontUnderline(true);
        }
        plain.setForeground(QGuiApplication::palette().link());
        // Marked: another colour and a wavy underline.
        marked.setForeground(QColor(0xB0, 0x00, 0x20));
        marked.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        marked.setUnderlineColor(QColor(0xB0, 0x00, 0x20));
        return std::array<QTextCharFormat, 2>{plain, marked};
    }();
    return formats[mixedScripts ? 1 : 0];
}

// Borrows the string's buffer: the view holds only while `text` lives unchanged.
std::u16string_view Chars(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

void MemoLinks::Insert(QTextCursor& cursor, const QString& text) {
    const QTextCharFormat plain;
    qsizetype done = 0;
    // With 20 characters and a link at 4 of length 10, 0-3 go in plain, 4-13 as the link, and the
    // rest from 14 after the loop. The explicit plain format keeps that rest from taking on the
    // link's.
    for (const transcript::Link& link : transcript::FindLinks(Chars(text))) {
        if (link.start > done) cursor.insertText(text.mid(done, link.start - done), plain);
        cursor.insertText(text.mid(link.start, link.length), LinkFormat(link.mixedScripts));
        done = link.start + link.length;
    }
    if (done < text.size()) cursor.insertText(text.mid(done), plain);
}

std::optional<transcript::Link> MemoLinks::At(const MemoWidget& memo, const QPoint& viewportPos) {
    std::optional<transcript::Link> found;
    memo.ForEachShownBlock([&](const QTextBlock& block, const QRectF& rect) {
        if (found || !rect.contains(viewportPos)) return;
        const QPointF local = QPointF(viewportPos) - rect.topLeft();
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line's rectangle can run on past its text; without the second test a point in that
            // blank space could count as the last character.
            if (!line.rect().contains(local) || local.x() > line.naturalTextRect().right()) continue;
            // CursorOnCharacter gives the character under the point, not the nearest gap between
            // two.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (const transcript::Link& link : transcript::FindLinks(Chars(block.text())))
                if (at >= link.start && at < link.start + link.length) found = link;
        }
    });
    return found;
}

QString MemoLinks::ToolTip(const transcript::Link& link) {
    const QString target = QString::fromLatin1(link.target);
    return link.mixedScripts ? kMixedScripts + target : target;
}

void MemoLinks::Open(const QString& target, QWidget* from) {
    // On Wayland the browser comes to the front with a token of the
    // compositor's for our window, which xdg-open passes on in its environment.
    const QByteArray token = detail::ActivationTokenFor(from);
    if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token);
    QDesktopServices::openUrl(QUrl::fromEncoded(target.toLatin1(), QUrl::StrictMode));
    // Unset again so that programs started later do not inherit this token.
    if (!token.isEmpty()) qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace vcl
