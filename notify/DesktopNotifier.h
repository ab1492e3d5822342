// Notifications through the desktop's own notification service, for a chat
// window in the background, and the count of unread lines on the program's
// launcher. Texts are Windows-1251, as everywhere in the programs.
//
// Contract:
// - Nothing touches the session bus until the first notification is asked
//   for; then one connection is made, off the main thread.
// - Every call to the service is asynchronous: no method here waits for the
//   bus or for the service.
// - Without a bus, without a service, or when a call fails or times out,
//   nothing is shown and nothing is reported.
// - Notifications carry the program's desktop entry (its identity) as their
//   icon and desktop-entry hint, so that the desktop's own settings can
//   silence them.
// - The first chat line after the window was last active is heard once: the
//   sound theme's "message-new-instant", as the notification's sound-name
//   hint where the service plays sounds ("sound" capability), through
//   sound/EventSound.h elsewhere or without a service.
// - On a service that hands over no activation token and activates the
//   sender itself on a click (ServiceTraits.h), notifications carry no
//   actions; the default action below then never runs.
// - Only the bus name that owns org.freedesktop.Notifications is heard, and
//   only about notifications of ours shown since the window was last active.
// - The launcher (com.canonical.Unity.LauncherEntry, for the desktop entry)
//   counts the lines from others since the window was last active, and is
//   `urgent` while one of them is addressed to the user; both go when the
//   window is active again, or when the notifier ends.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace notify {

class NotificationBackend;

class DesktopNotifier {
public:
    // appName: the source the desktop shows ("Halvern Chat").
    explicit DesktopNotifier(std::string appName);
    // Closes the notifications that are shown.
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // A chat line of another user came while the window is in the
    // background. The lines until the window is active again make one
    // notification (see Burst.h), category "im.received". `addressed`: the
    // line names the user; the notification and the launcher say so.
    void ChatLine(std::string_view sender, std::string_view text, bool addressed = false);
    // The connection to the server is lost while the window is in the
    // background: one notification of its own with this summary.
    void ConnectionLost(std::string_view text);
    // The window became active: the notifications are closed, the unread
    // lines are forgotten and the launcher's count goes.
    void WindowActivated();
    // What the default action of a notification (a click on it) does. While
    // it runs, XDG_ACTIVATION_TOKEN holds the token that the service sent
    // for that click, if it sent one; the action should ask for activation
    // then (Qt's Wayland backend takes the token from there). A token left
    // there afterwards is taken out: each serves one activation.
    void SetDefaultAction(std::function<void()> action);

private:
    std::unique_ptr<NotificationBackend> backend_;
};

}  // namespace notify
