// The widget of a button: besides the space bar, Enter and the keypad's
// Enter press it while it has the focus, as they do a button of the toolkit
// the programs were written for. It is never a default button: Enter in
// another control presses nothing.
#pragma once

#include <QPushButton>

namespace vcl {

class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vcl
