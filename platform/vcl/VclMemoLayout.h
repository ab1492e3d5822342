// The layout of a memo's text: the plain-text layout, which places every line
// at the margin, made to honour a block's left margin and first-line indent,
// so that the further lines of one entry (wrapped or broken) hang indented,
// and to leave room for a date line above an entry that begins a new day.
#pragma once

#include <QPlainTextDocumentLayout>

namespace vcl {

class MemoLayout : public QPlainTextDocumentLayout {
public:
    explicit MemoLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override;
    static int DateLineHeight(const QTextDocument* document);

private:
    void Indent(const QTextBlock& block) const;
};

}  // namespace vcl
