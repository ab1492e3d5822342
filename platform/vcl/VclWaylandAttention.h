// Drawing the user's eye to a window on a Wayland compositor, where the
// toolkit's alert does nothing.
#pragma once

class QWidget;

namespace vcl::detail {

// Asks the compositor (xdg-activation-v1) to activate the window with a token
// the window requested for itself. Such a request carries no user input, so a
// compositor marks the window as wanting attention (sway: urgent; Plasma: a
// highlighted task; GNOME: "is ready") instead of handing it the focus.
// Asks once until the window is active again. Does nothing off Wayland, for a
// window not on screen, or on a compositor without the protocol. Main thread;
// never waits for the compositor: the request goes out, and the answer is
// acted on when it comes. The protocol is bound once per program.
void AskForAttention(QWidget* window);

}  // namespace vcl::detail
