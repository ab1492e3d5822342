// The widget of a memo or rich edit: plain text whose length is limited in
// Windows-1251 bytes (a line break counts two), and an optional Ctrl+Enter
// action.
#pragma once

#include <QPlainTextEdit>
#include <functional>

namespace vcl {

class MemoWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoWidget(QWidget* parent);

    void SetMaxBytes(int maxBytes);  // 0: no limit
    std::function<void()> onCtrlEnter;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int Room() const;  // bytes still free once the selection is replaced
    int maxBytes_ = 0;
};

}  // namespace vcl
