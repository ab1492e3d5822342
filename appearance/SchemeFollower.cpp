/*
 * Subscribes to the portal's changes on a worker thread and asks for the current value once that
 * thread has finished. Subscribing first leaves no gap in which a change could be missed. The
 * answer and the signals both end in Apply, which sets the palette only when the preference
 * differs from applied_.
 */
#include "SchemeFollower.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

#include "appearance/Palettes.h"

namespace appearance {

namespace {

// Read finds the connection that Start opened by this name.
const QString kConnectionName = QStringLiteral("halvern-appearance");
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr uint kPreferDark = 1;
// A portal that does not answer within this time counts as none.
constexpr int kCallTimeoutMs = 5000;

// Read answers a variant holding the variant that holds the value.
QVariant Unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

SchemeFollower::SchemeFollower(QObject* parent) : QObject(parent) {}

void SchemeFollower::Start() {
    QThread* thread = QThread::create([this] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
        if (bus.isConnected())
            bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(SettingChanged(QDBusMessage)));
    });
    // The signal is queued to this object's thread, so Read runs there, after the subscription. It
    // runs without a bus too, and then returns at once.
    connect(thread, &QThread::finished, this, &SchemeFollower::Read);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void SchemeFollower::Read() {
    QDBusConnection bus(kConnectionName);
    if (!bus.isConnected()) return;
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    ask << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *answer;
        // A change that came first is newer than this answer.
        if (reply.isValid() && applied_ < 0) Apply(reply.value().variant());
    });
}

// The portal signals other settings as well, so group and key are compared. The size is checked
// before the arguments are indexed.
void SchemeFollower::SettingChanged(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kGroup && arguments[1].toString() == kKey)
        Apply(arguments[2]);
}

void SchemeFollower::Apply(const QVariant& value) {
    const QVariant scheme = Unwrapped(value);
    bool ok = false;
    const uint preference = scheme.toUInt(&ok);
    if (!ok) return;
    const int dark = preference == kPreferDark ? 1 : 0;
    // The initial -1 equals neither 0 nor 1, so the first readable value sets a palette, even a
    // light one. A change from 0 to 2 does nothing.
    if (dark == applied_) return;
    applied_ = dark;
    QApplication::setPalette(dark != 0 ? DarkPalette() : LightPalette());
}

}  // namespace appearance
