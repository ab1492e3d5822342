// The widget of a memo or rich edit: plain text whose length is limited in
// Windows-1251 bytes (a line break counts two), and an optional Ctrl+Enter
// action. One block per line of the model (a lone CR or LF breaks the line
// inside its block), so that both count lines alike; the further lines of
// one added entry may hang indented.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/vcl/Vcl.h"

namespace vcl {

class SpellHighlighter;

class MemoWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoWidget(QWidget* parent);

    void SetMaxBytes(int maxBytes);  // 0: no limit
    // Appends the model's bytes (CR LF between lines); an entry begins at each
    // offset of `entries` (ascending). With `indent` every line of an entry
    // after its first starts two spaces in. Neither this nor RemoveFirstLines
    // leaves a step to undo: the undo history is empty after either.
    void AppendEntries(std::string_view added, const std::vector<std::size_t>& entries, bool indent);
    void RemoveFirstLines(int lines);
    // After AppendEntries: highlights the entries of `marked` (offsets among
    // `entries`), whose text went in from block `firstBlock` on.
    void HighlightEntries(int firstBlock, std::string_view added, const std::vector<std::size_t>& entries,
                          const std::vector<std::size_t>& marked);
    std::function<void()> onCtrlEnter;

    void SetSpellCheck(std::shared_ptr<TSpellCheck> check);
    void RecheckSpelling();

protected:
    // What is typed, pasted or committed by an input method goes in as an
    // 8-bit box would hold it: a character Windows-1251 lacks becomes '?'.
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int Room() const;  // bytes still free once the selection is replaced
    int maxBytes_ = 0;
    SpellHighlighter* spelling_ = nullptr;  // owned by the document
};

}  // namespace vcl
