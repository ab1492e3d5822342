#include "VclWaylandAttention.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <list>
#include <qpa/qplatformnativeinterface.h>
#include <string>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace vcl::detail {

namespace {

// A window's standing request: a child object of the window, deleted when the
// window is active again.
constexpr char kAsked[] = "vclAttentionAsked";
// While anything is awaited, the answers on our queue are looked at this often.
constexpr std::chrono::milliseconds kPumpInterval{10};
// A compositor that has not answered a request by then never will.
constexpr std::chrono::seconds kGiveUp{5};

wl_surface* SurfaceOf(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native == nullptr ? nullptr
                             : static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

// The program's one binding of xdg_activation_v1, made at the first request
// and kept: a compositor keeps every global bound until the client quits.
// Its objects live on an event queue of its own, so Qt's queue stays Qt's;
// Qt's reading thread fills ours, and a timer on the main thread dispatches
// it while an answer is awaited, so the main thread never waits for the
// compositor.
class Attention {
public:
    static Attention& For(wl_display* display) {
        static Attention* attention = new Attention(display);  // one display per program
        return *attention;
    }

    void Ask(QWindow* window) {
        pending_.push_back({QPointer<QWindow>(window), nullptr, std::chrono::steady_clock::now()});
        Pump();
    }

    // A token for a program started from a click into `surface`: waits for
    // the compositor's answer, once a click, never once a line.
    QByteArray TokenFor(wl_surface* surface) {
        if (!globalsKnown_ && wl_display_roundtrip_queue(display_, queue_) < 0) return {};
        if (activation_ == nullptr) return {};
        clicked_ = NewToken(surface);
        clickedText_.clear();
        const bool answered = wl_display_roundtrip_queue(display_, queue_) >= 0;  // a commit is answered before it ends
        xdg_activation_token_v1_destroy(clicked_);
        clicked_ = nullptr;
        return answered ? clickedText_ : QByteArray();
    }

private:
    struct Pending {
        QPointer<QWindow> window;
        xdg_activation_token_v1* token;  // asked for, not yet answered
        std::chrono::steady_clock::time_point since;
    };

    explicit Attention(wl_display* display) : display_(display), queue_(wl_display_create_queue(display)) {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        registry_ = wl_display_get_registry(wrapper);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The registry has told every global by the time this is done.
        globalsSync_ = wl_display_sync(wrapper);
        wl_callback_add_listener(globalsSync_, &kSyncListener, this);
        wl_proxy_wrapper_destroy(wrapper);
        wl_display_flush(display_);
        timer_.setInterval(kPumpInterval);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Pump(); });
    }

    void Pump() {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            pending_.clear();
            timer_.stop();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->window.isNull() || now - it->since > kGiveUp || (globalsKnown_ && activation_ == nullptr)) {
                if (it->token != nullptr) xdg_activation_token_v1_destroy(it->token);
                it = pending_.erase(it);
                continue;
            }
            if (it->token == nullptr && activation_ != nullptr) Request(*it);
            ++it;
        }
        wl_display_flush(display_);
        if (pending_.empty())
            timer_.stop();
        else if (!timer_.isActive())
            timer_.start();
    }

    void Request(Pending& pending) {
        wl_surface* surface = SurfaceOf(pending.window);
        if (surface == nullptr) {
            pending.since = {};  // goes at the next look
            return;
        }
        pending.token = NewToken(surface);
    }

    xdg_activation_token_v1* NewToken(wl_surface* surface) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation_);
        xdg_activation_token_v1_add_listener(token, &kTokenListener, this);
        xdg_activation_token_v1_set_surface(token, surface);
        const QByteArray appId = QGuiApplication::desktopFileName().toUtf8();
        if (!appId.isEmpty()) xdg_activation_token_v1_set_app_id(token, appId.constData());
        xdg_activation_token_v1_commit(token);
        return token;
    }

    // A token for a window's own surface: it activates that surface with it.
    void Answered(xdg_activation_token_v1* token, const char* text) {
        if (token == clicked_) {
            clickedText_ = text;
            return;
        }
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->token != token) continue;
            if (!it->window.isNull())
                if (wl_surface* surface = SurfaceOf(it->window))
                    xdg_activation_v1_activate(activation_, text, surface);
            xdg_activation_token_v1_destroy(token);
            pending_.erase(it);
            return;
        }
    }

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<Attention*>(data);
        if (self->activation_ == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            self->activation_ =
                static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static void GlobalsDone(void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<Attention*>(data);
        wl_callback_destroy(callback);
        self->globalsSync_ = nullptr;
        self->globalsKnown_ = true;
    }
    static void Done(void* data, xdg_activation_token_v1* token, const char* text) {
        static_cast<Attention*>(data)->Answered(token, text);
    }
    static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
    static constexpr wl_callback_listener kSyncListener{GlobalsDone};
    static constexpr xdg_activation_token_v1_listener kTokenListener{Done};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_ = nullptr;
    wl_callback* globalsSync_ = nullptr;
    bool globalsKnown_ = false;
    xdg_activation_v1* activation_ = nullptr;
    std::list<Pending> pending_;
    xdg_activation_token_v1* clicked_ = nullptr;  // TokenFor's, while it waits
    QByteArray clickedText_;
    QTimer timer_;
};

// The program's Wayland display, or null off Wayland.
wl_display* DisplayOf() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native == nullptr ? nullptr : static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

}  // namespace

void AskForAttention(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    if (window == nullptr || window->isActive() ||
        window->findChild<QObject*>(kAsked, Qt::FindDirectChildrenOnly) != nullptr)
        return;
    wl_display* display = DisplayOf();
    if (display == nullptr || SurfaceOf(window) == nullptr) return;
    // Asked, answered or not: once a burst, not once a line.
    Attention::For(display).Ask(window);
    auto* asked = new QObject(window);
    asked->setObjectName(kAsked);
    QObject::connect(window, &QWindow::activeChanged, asked, [window, asked] {
        if (!window->isActive()) return;
        asked->setObjectName(QString());
        asked->deleteLater();
    });
}

QByteArray ActivationTokenFor(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    wl_display* display = DisplayOf();
    wl_surface* surface = window == nullptr ? nullptr : SurfaceOf(window);
    if (display == nullptr || surface == nullptr) return {};
    return Attention::For(display).TokenFor(surface);
}

}  // namespace vcl::detail
