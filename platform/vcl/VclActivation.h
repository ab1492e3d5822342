// Making a top-level window the active one when the program asks for it.
#pragma once

class QWidget;

namespace vcl::detail {

// Restores the window if minimized, raises it and gives it the keyboard.
void ActivateWindow(QWidget* window);

}  // namespace vcl::detail
