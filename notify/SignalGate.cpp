#include "SignalGate.h"

#include "NotificationBackend.h"

namespace notify {

SignalGate::SignalGate(NotificationBackend* backend) : backend_(backend) {}

void SignalGate::Subscribe(QDBusConnection& bus) {
    const QString service = NotificationBackend::kService, path = NotificationBackend::kPath,
                  interface = NotificationBackend::kInterface;
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
    bus.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                SLOT(ActivationToken(uint, QString)));
}

void SignalGate::ActionInvoked(uint id, const QString& action) {
    if (backend_) backend_->OnActionInvoked(id, action);
}

void SignalGate::NotificationClosed(uint id, uint) {
    if (backend_) backend_->OnNotificationClosed(id);
}

void SignalGate::ActivationToken(uint id, const QString& token) {
    if (backend_) backend_->OnActivationToken(id, token);
}

}  // namespace notify
