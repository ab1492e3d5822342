// Making a top-level window the active one when the program asks for it.
#pragma once

class QWidget;

namespace vcl::detail {

// Restores the window if minimized, raises it and gives it the keyboard. On
// Wayland it asks the compositor through the toolkit's activation, which uses
// XDG_ACTIVATION_TOKEN when set; on X11 without a window manager it sets the
// focus itself.
void ActivateWindow(QWidget* window);

}  // namespace vcl::detail
