// Receives the portal's answer and its SettingChanged signal for
// FollowDesktopScheme, and sets the application's palette. It is subscribed
// on the thread that connects to the bus, because naming the portal makes Qt
// wait for the bus daemon. Lives as long as the application.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace appearance {

class SchemeFollower : public QObject {
    Q_OBJECT

public:
    explicit SchemeFollower(QObject* parent);
    // Connects and subscribes off the main thread, then reads the preference.
    void Start();

private slots:
    void SettingChanged(const QDBusMessage& signal);

private:
    void Read();
    void Apply(const QVariant& value);

    // The preference last applied; none before the first answer.
    int applied_ = -1;
};

}  // namespace appearance
