// The freedesktop notification service (org.freedesktop.Notifications) on
// the session bus, through Qt's D-Bus module; and the launcher's count of
// unread lines (com.canonical.Unity.LauncherEntry) on the same connection.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "notify/ActionFilter.h"
#include "notify/Burst.h"

class QDBusPendingCallWatcher;

namespace notify {

class SignalGate;

class NotificationBackend : public QObject {
    Q_OBJECT

public:
    static const QString kService, kPath, kInterface;

    explicit NotificationBackend(std::string_view appName);  // Windows-1251
    ~NotificationBackend() override;

    void ChatLine(std::string_view sender, std::string_view text, bool addressed);
    void ConnectionLost(std::string_view text);
    void WindowActivated();
    std::function<void()> defaultAction;

    // The service's signals, as the gate passes them on (only the service's own).
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id);
    void OnActivationToken(uint id, const QString& token);

private:
    enum class State { Unused, Connecting, Ready, Unavailable };

    void Connect();
    void Connected();
    void AskServerInformation();
    void Pump();
    // Plays the burst's sound through the program's own player, if it is still due.
    void SoundIfDue();
    // Sends Notify, with the sound theme's `soundName` as a hint unless null;
    // `done` gets the id the service gave, or nothing when the call failed.
    void Notify(const Notice& notice, const char* category, std::uint32_t replaces, const char* soundName,
                std::function<void(std::optional<std::uint32_t>)> done);
    void Close(std::uint32_t id);
    // Runs the default action with the activation token (if any) in the environment.
    void TakeAction(const std::string& token);
    // Tells the launcher the number of unread lines, if it has changed since.
    void ShowCount();

    const QString appName_;
    State state_ = State::Unused;
    std::optional<QDBusConnection> bus_;  // once connected
    SignalGate* gate_ = nullptr;          // from the first connection on
    bool subscribing_ = false;            // the gate's thread has yet to end
    bool markup_ = true;  // the service reads markup in bodies: escape the text
    bool soundHint_ = false;        // the service plays a notification's sound-name
    bool activatesItself_ = false;  // notify without a default action (ServiceTraits.h)
    bool sounded_ = false;          // this round's burst has had its sound
    bool soundDue_ = false;         // ... which is still to be played or hinted
    Burst burst_;
    QTimer due_;
    // Each activation begins a new round; an answer from an older round
    // names a notification that is to go.
    unsigned round_ = 0;
    std::uint32_t chatId_ = 0;  // the burst's notification while shown
    std::uint32_t lostId_ = 0;
    std::optional<Notice> lost_;  // not yet sent
    // Ours, for the actions: a service may close a notification before it
    // tells of the action taken on it.
    ActionFilter actions_;
    // The launcher's count: lines unread since the last activation, and what
    // the launcher was last told; a burst makes one update.
    int unread_ = 0, countShown_ = 0;
    bool urgent_ = false, urgentShown_ = false;  // a line unread is addressed to the user
    QTimer countDue_;
};

}  // namespace notify
