// Find in a transcript (Ctrl+F): a bar along the memo's foot. Typing
// searches after a short pause; Enter and F3 go to the next match, Shift+F3
// to the previous, round at either end; every match is highlighted and the
// bar says, and tells a screen reader, "3 из 17" or "Не найдено". Esc closes
// it and gives the focus back to where it was. Letters match whatever their
// case and "ё" matches "е" unless "Учитывать регистр" is ticked.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "transcript/FindResults.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vcl {

class MemoWidget;

class MemoFindBar : public QWidget {
    Q_OBJECT

public:
    explicit MemoFindBar(MemoWidget* memo);

public slots:
    void Open();
    void Close();
    void Next();
    void Previous();

public:
    // The memo's blocks from `first` on are new; the first `blocks` went.
    void BlocksAdded(int first);
    void BlocksRemoved(int blocks);
    QString Count() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Search();
    bool Changed() const;  // the box's text is not what was searched
    // The count; with `move` shows the current match and says the count.
    void Show(bool move);
    // Highlights every match on the screen and near it, the current one apart.
    void Highlight();

    MemoWidget* memo_;
    QLineEdit* box_;
    QCheckBox* matchCase_;
    QLabel* count_;
    QTimer pause_;
    transcript::FindResults results_;
    QPointer<QWidget> focusBefore_;
    QString searched_;
};

}  // namespace vcl
