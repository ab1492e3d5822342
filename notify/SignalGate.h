// Receives the notification service's signals for a NotificationBackend.
// It is subscribed on the thread that connects to the bus, because naming the
// service makes Qt ask the bus daemon for the service's owner and wait for
// the answer; Qt then passes on only what that owner sends, following it
// when the name changes hands. So the gate outlives its backend until that
// thread is done with it. Main thread only, but for Subscribe.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

namespace notify {

class NotificationBackend;

class SignalGate : public QObject {
    Q_OBJECT

public:
    explicit SignalGate(NotificationBackend* backend);
    // From any thread, while the gate lives.
    void Subscribe(QDBusConnection& bus);
    // The backend is gone: nothing more to pass on.
    bool Orphaned() const { return backend_.isNull(); }

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);
    void ActivationToken(uint id, const QString& token);

private:
    QPointer<NotificationBackend> backend_;
};

}  // namespace notify
