#include "VclActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace vcl::detail {

namespace {

// A window manager announces itself on the root window (EWMH).
bool WindowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    static const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(kCheck), kCheck), nullptr);
    if (atom == nullptr) return true;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = atom->atom != XCB_ATOM_NONE && property != nullptr && xcb_get_property_value_length(property) > 0;
    std::free(property);
    std::free(atom);
    return runs;
}

}  // namespace

void ActivateWindow(QWidget* window) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Wayland reports no minimized state, so isMinimized() cannot tell
        // here: whatever the toolkit recorded is cleared, and an accepted
        // activation is what shows a minimized window again. The toolkit
        // sends it with the token in XDG_ACTIVATION_TOKEN when the caller
        // has set one; raise() means nothing to a compositor.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        if (QWindow* handle = window->windowHandle()) handle->requestActivate();
        return;
    }
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    // With no window manager the toolkit sets the focus itself, stamped with
    // the time of the last event it saw, and the X server ignores that once
    // the focus has moved elsewhere since. The program's request is the
    // user's (a click on its notification): it takes the focus as of now.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (WindowManagerRuns(connection, root)) return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

}  // namespace vcl::detail
