// Drawing the user's eye to a window on a Wayland compositor, where the
// toolkit's alert does nothing.
#pragma once

#include <QByteArray>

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

// A token of the compositor's for a program the user starts from a click into
// the window, so that the compositor may bring that program's window to the
// front (it reads XDG_ACTIVATION_TOKEN). Empty off Wayland, for a window not
// on screen, or from a compositor without the protocol. Main thread; waits
// for the compositor's answer, through the same one binding.
QByteArray ActivationTokenFor(QWidget* window);

}  // namespace vcl::detail
