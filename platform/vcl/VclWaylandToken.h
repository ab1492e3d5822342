// A token of the compositor's for a program the user starts from a window
// (xdg-activation-v1), so that a Wayland compositor may bring that program's
// window to the front: it reads the token from XDG_ACTIVATION_TOKEN.
#pragma once

#include <QByteArray>

class QWidget;

namespace vcl::detail {

// A token for the window's surface, asked for while it has the focus (on a
// click into it). Empty off Wayland, for a window not on screen, or on a
// compositor without the protocol or that gives none. Main thread; waits
// for the compositor's answer (two round trips).
QByteArray ActivationTokenFor(QWidget* window);

}  // namespace vcl::detail
