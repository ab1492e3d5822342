// The layout of a memo's text: the plain-text layout, which places every line
// at the margin, made to honour a block's left margin and first-line indent,
// so that the further lines of one entry (wrapped or broken) hang indented,
// and to leave room for a date line above an entry that begins a new day.
#pragma once

#include <QPlainTextDocumentLayout>
#include <functional>

namespace vcl {

class MemoLayout : public QPlainTextDocumentLayout {
public:
    explicit MemoLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override;
    static int DateLineHeight(const QTextDocument* document);
    // The text changed from `from` on; runs before the changed blocks are laid out.
    std::function<void(int from, int added)> onTextChanged;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    void Indent(const QTextBlock& block) const;
};

}  // namespace vcl
