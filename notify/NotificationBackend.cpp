#include "NotificationBackend.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <QtGlobal>
#include <algorithm>

#include "SignalGate.h"
#include "notify/ServiceTraits.h"
#include "protocol/Cp1251.h"
#include "sound/EventSound.h"

namespace notify {

const QString NotificationBackend::kService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationBackend::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationBackend::kInterface = QStringLiteral("org.freedesktop.Notifications");

namespace {

const QString kConnectionName = QStringLiteral("halvern-notifications");
// A service that does not answer within this time counts as none.
constexpr int kCallTimeoutMs = 5000;
// Qt's Wayland backend activates a window with the token it finds here, and
// takes it out.
constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";
// The launcher hears of a burst of lines once, when it is this old.
constexpr int kCountDelayMs = 200;
// The sound theme's sound for a message from another person.
constexpr char kChatSound[] = "message-new-instant";

QString ToQString(std::string_view ansi) { return QString::fromStdString(cp1251::ToUtf8(ansi)); }

// The launcher's count is a signal of the program's own, sent from an object
// path named after its desktop entry.
QString LauncherPath(const QString& desktopEntry) {
    QString path = QStringLiteral("/") + desktopEntry;
    for (qsizetype i = 1; i < path.size(); ++i) {
        QChar& c = path[i];
        if (c == u'.')
            c = u'/';
        else if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = u'_';
    }
    return path;
}

}  // namespace

NotificationBackend::NotificationBackend(std::string_view appName) : appName_(ToQString(appName)) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &NotificationBackend::Pump);
    countDue_.setSingleShot(true);
    connect(&countDue_, &QTimer::timeout, this, &NotificationBackend::ShowCount);
}

// A notification or a count outliving the window would lead nowhere.
NotificationBackend::~NotificationBackend() {
    for (std::uint32_t id : {chatId_, lostId_})
        if (id != 0) Close(id);
    unread_ = 0;
    urgent_ = false;
    ShowCount();
    // A gate still being subscribed goes when its thread is done.
    if (!subscribing_) delete gate_;
}

void NotificationBackend::ChatLine(std::string_view sender, std::string_view text, bool addressed) {
    // One sound for the lines until the window is active again.
    if (!sounded_) sounded_ = soundDue_ = true;
    if (state_ == State::Unavailable) {
        SoundIfDue();
        return;
    }
    burst_.Add(sender, text, addressed);
    ++unread_;
    urgent_ = urgent_ || addressed;
    if (!countDue_.isActive()) countDue_.start(kCountDelayMs);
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
    sounded_ = soundDue_ = false;
    actions_.Clear();
    for (std::uint32_t* id : {&chatId_, &lostId_}) {
        if (*id != 0) Close(*id);
        *id = 0;
    }
    unread_ = 0;
    urgent_ = false;
    countDue_.stop();
    ShowCount();
}

// Making the connection and subscribing to the service's signals wait for
// the bus daemon's answers: they happen on a thread of its own, and what
// comes meanwhile waits in the burst.
void NotificationBackend::Connect() {
    state_ = State::Connecting;
    subscribing_ = true;
    SignalGate* gate = gate_ = new SignalGate(this);
    QThread* thread = QThread::create([gate] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
        if (bus.isConnected()) gate->Subscribe(bus);
    });
    connect(thread, &QThread::finished, this, &NotificationBackend::Connected);
    connect(thread, &QThread::finished, gate, [gate] {
        if (gate->Orphaned()) delete gate;
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void NotificationBackend::Connected() {
    subscribing_ = false;
    bus_ = QDBusConnection(kConnectionName);
    if (!bus_->isConnected()) {
        state_ = State::Unavailable;
        burst_.Clear();
        lost_.reset();
        SoundIfDue();
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        QDBusPendingReply<QStringList> capabilities = *answer;
        if (capabilities.isValid()) {
            markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
            soundHint_ = capabilities.value().contains(QStringLiteral("sound"));
        }
        AskServerInformation();
    });
}

// What a click does depends on which service it is; until that is known the
// burst waits.
void NotificationBackend::AskServerInformation() {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        QDBusPendingReply<QString, QString, QString, QString> information = *answer;
        if (information.isValid())
            activatesItself_ = ActivatesSenderItself(information.argumentAt<0>().toStdString(),
                                                     information.argumentAt<2>().toStdString());
        state_ = State::Ready;
        Pump();
        if (!countDue_.isActive()) ShowCount();
    });
}

// Where the service plays a notification's sound (it lists "sound"), the
// desktop's own silence and volume rules apply; elsewhere the program plays it.
void NotificationBackend::SoundIfDue() {
    if (!std::exchange(soundDue_, false)) return;
    sound::Play(kChatSound, "Новое сообщение");
}

void NotificationBackend::Pump() {
    if (state_ == State::Unused) Connect();
    if (state_ != State::Ready) return;

    if (lost_) {
        Notice notice = *std::exchange(lost_, std::nullopt);
        Notify(notice, "network.disconnected", lostId_, nullptr,
               [this, round = round_](std::optional<std::uint32_t> id) {
                   if (!id) return;
                   if (round != round_) {
                       Close(*id);
                       return;
                   }
                   lostId_ = *id;
                   actions_.Hold(ActionFilter::Kind::Lost, *id);
               });
    }

    const Burst::Clock::time_point now = Burst::Clock::now();
    if (std::optional<Notice> notice = burst_.Take(now)) {
        const char* soundName = soundHint_ && std::exchange(soundDue_, false) ? kChatSound : nullptr;
        Notify(*notice, "im.received", chatId_, soundName, [this, round = round_](std::optional<std::uint32_t> id) {
            if (round != round_) {
                if (id) Close(*id);
                return;
            }
            if (id) {
                chatId_ = *id;
                actions_.Hold(ActionFilter::Kind::Chat, *id);
            }
            burst_.Answered();
            Pump();
        });
    }
    // A service that plays sounds gets the hint with the burst's next notification.
    if (!soundHint_) SoundIfDue();
    if (std::optional<Burst::Clock::time_point> due = burst_.Due()) {
        auto wait = *due <= now ? std::chrono::milliseconds(0)
                                : std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        due_.start(wait);
    } else {
        due_.stop();
    }
}

void NotificationBackend::Notify(const Notice& notice, const char* category, std::uint32_t replaces,
                                 const char* soundName, std::function<void(std::optional<std::uint32_t>)> done) {
    // The program's desktop entry names its icon as well.
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints{{QStringLiteral("category"), QString::fromLatin1(category)}};
    if (!desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    if (soundName != nullptr) hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(soundName));
    QString body = ToQString(notice.body);
    if (markup_) body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Without a default action, a service that hands over no activation token
    // activates the program itself on a click.
    QStringList actions;
    if (!activatesItself_)
        actions = {QString::fromLatin1(kDefaultAction.data(), qsizetype(kDefaultAction.size())),
                   ToQString(cp1251::Literal("Открыть чат"))};
    call << appName_ << static_cast<uint>(replaces) << desktopEntry << ToQString(notice.summary) << body << actions
         << hints << -1;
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

void NotificationBackend::OnActivationToken(uint id, const QString& token) { actions_.Token(id, token.toStdString()); }

void NotificationBackend::OnActionInvoked(uint id, const QString& action) {
    if (std::optional<std::string> token = actions_.Invoked(id, action.toStdString())) TakeAction(*token);
}

// The token is put where the activation looks for it just before the action
// asks for the window to be activated. A token the activation did not take
// must not serve a later one.
void NotificationBackend::TakeAction(const std::string& token) {
    if (!defaultAction) return;
    const QByteArray value = QByteArray::fromStdString(token);
    if (!value.isEmpty()) qputenv(kTokenVariable, value);
    defaultAction();
    if (!value.isEmpty() && qgetenv(kTokenVariable) == value) qunsetenv(kTokenVariable);
}

void NotificationBackend::ShowCount() {
    if (state_ != State::Ready || (unread_ == countShown_ && urgent_ == urgentShown_)) return;
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (desktopEntry.isEmpty()) return;
    QDBusMessage update = QDBusMessage::createSignal(LauncherPath(desktopEntry),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(desktopEntry)
           << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(unread_)},
                          {QStringLiteral("count-visible"), unread_ > 0},
                          {QStringLiteral("urgent"), urgent_}};
    if (bus_->send(update)) countShown_ = unread_, urgentShown_ = urgent_;
}

void NotificationBackend::OnNotificationClosed(uint id) {
    // A later line then makes a new notification instead of replacing a gone one.
    if (id == chatId_) chatId_ = 0;
    if (id == lostId_) lostId_ = 0;
}

}  // namespace notify
