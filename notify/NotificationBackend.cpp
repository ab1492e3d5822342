#include "NotificationBackend.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <algorithm>

#include "protocol/Cp1251.h"

namespace notify {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kConnectionName = QStringLiteral("halvern-notifications");
const QString kDefaultAction = QStringLiteral("default");
// A service that does not answer within this time counts as none.
constexpr int kCallTimeoutMs = 5000;

QString ToQString(std::string_view ansi) { return QString::fromStdString(cp1251::ToUtf8(ansi)); }

}  // namespace

NotificationBackend::NotificationBackend(std::string_view appName) : appName_(ToQString(appName)) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &NotificationBackend::Pump);
}

// A notification outliving the window would lead nowhere.
NotificationBackend::~NotificationBackend() {
    for (std::uint32_t id : {chatId_, lostId_})
        if (id != 0) Close(id);
}

void NotificationBackend::ChatLine(std::string_view sender, std::string_view text) {
    if (state_ == State::Unavailable) return;
    burst_.Add(sender, text);
    Pump();
}

void NotificationBackend::ConnectionLost(std::string_view text) {
    if (state_ == State::Unavailable) return;
    lost_ = Notice{std::string(text), {}};
    Pump();
}

void NotificationBackend::WindowActivated() {
    ++round_;
    burst_.Clear();
    lost_.reset();
    due_.stop();
    for (std::uint32_t* id : {&chatId_, &lostId_}) {
        if (*id != 0) Close(*id);
        *id = 0;
    }
}

// Making the connection waits for the bus daemon's answers: it happens on a
// thread of its own, and what comes meanwhile waits in the burst.
void NotificationBackend::Connect() {
    state_ = State::Connecting;
    QThread* thread = QThread::create([] { QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName); });
    connect(thread, &QThread::finished, this, &NotificationBackend::Connected);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void NotificationBackend::Connected() {
    bus_ = QDBusConnection(kConnectionName);
    if (!bus_->isConnected()) {
        state_ = State::Unavailable;
        burst_.Clear();
        lost_.reset();
        return;
    }
    // Any sender: naming the service would make Qt ask the bus for its owner
    // and wait for the answer. Only the service sends these, and only ids
    // that are ours count.
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(OnActionInvoked(uint, QString)));
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint)));
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        QDBusPendingReply<QStringList> capabilities = *answer;
        if (capabilities.isValid()) markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
        state_ = State::Ready;
        Pump();
    });
}

void NotificationBackend::Pump() {
    if (state_ == State::Unused) Connect();
    if (state_ != State::Ready) return;

    if (lost_) {
        Notice notice = *std::exchange(lost_, std::nullopt);
        Notify(notice, "network.disconnected", lostId_, [this, round = round_](std::optional<std::uint32_t> id) {
            if (!id) return;
            lastLostId_ = *id;
            if (round != round_)
                Close(*id);
            else
                lostId_ = *id;
        });
    }

    const Burst::Clock::time_point now = Burst::Clock::now();
    if (std::optional<Notice> notice = burst_.Take(now)) {
        Notify(*notice, "im.received", chatId_, [this, round = round_](std::optional<std::uint32_t> id) {
            if (round != round_) {
                if (id) Close(*id);
                return;
            }
            if (id) chatId_ = lastChatId_ = *id;
            burst_.Answered();
            Pump();
        });
    }
    if (std::optional<Burst::Clock::time_point> due = burst_.Due()) {
        auto wait = *due <= now ? std::chrono::milliseconds(0)
                                : std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        due_.start(wait);
    } else {
        due_.stop();
    }
}

void NotificationBackend::Notify(const Notice& notice, const char* category, std::uint32_t replaces,
                                 std::function<void(std::optional<std::uint32_t>)> done) {
    // The program's desktop entry names its icon as well.
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints{{QStringLiteral("category"), QString::fromLatin1(category)}};
    if (!desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    QString body = ToQString(notice.body);
    if (markup_) body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << appName_ << static_cast<uint>(replaces) << desktopEntry << ToQString(notice.summary) << body
         << QStringList{kDefaultAction, ToQString(cp1251::Literal("Открыть чат"))} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                QDBusPendingReply<uint> id = *answer;
                done(id.isValid() ? std::optional<std::uint32_t>(id.value()) : std::nullopt);
            });
}

void NotificationBackend::Close(std::uint32_t id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << static_cast<uint>(id);
    bus_->send(call);
}

void NotificationBackend::OnActionInvoked(uint id, const QString& action) {
    if (action != kDefaultAction || id == 0 || (id != lastChatId_ && id != lastLostId_)) return;
    if (defaultAction) defaultAction();
}

void NotificationBackend::OnNotificationClosed(uint id, uint) {
    // A later line then makes a new notification instead of replacing a gone one.
    if (id == chatId_) chatId_ = 0;
    if (id == lostId_) lostId_ = 0;
}

}  // namespace notify
