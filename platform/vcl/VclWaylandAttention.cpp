#include "VclWaylandAttention.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <string>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace vcl::detail {

namespace {

// A window's standing request: a child object of the window, deleted when the
// window is active again.
constexpr char kAsked[] = "vclAttentionAsked";

// Everything here lives on a queue of its own: Qt's own queue stays Qt's, and
// only the round trips below dispatch ours. Destroyed in reverse order, the
// queue last.
class Request {
public:
    explicit Request(wl_display* display) : display_(display), queue_(wl_display_create_queue(display)) {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        registry_ = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        if (token_ != nullptr) xdg_activation_token_v1_destroy(token_);
        if (activation_ != nullptr) xdg_activation_v1_destroy(activation_);
        wl_registry_destroy(registry_);
        wl_event_queue_destroy(queue_);
    }

    // Gets a token for the surface and activates it with that token.
    void Activate(wl_surface* surface, const std::string& appId) {
        if (wl_display_roundtrip_queue(display_, queue_) < 0 || activation_ == nullptr) return;
        token_ = xdg_activation_v1_get_activation_token(activation_);
        xdg_activation_token_v1_add_listener(token_, &kTokenListener, this);
        xdg_activation_token_v1_set_surface(token_, surface);
        if (!appId.empty()) xdg_activation_token_v1_set_app_id(token_, appId.c_str());
        xdg_activation_token_v1_commit(token_);
        // The compositor answers a commit before the round trip's end.
        if (wl_display_roundtrip_queue(display_, queue_) < 0 || !done_) return;
        xdg_activation_v1_activate(activation_, tokenText_.c_str(), surface);
        wl_display_flush(display_);
    }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<Request*>(data);
        if (self->activation_ == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            self->activation_ =
                static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static void Done(void* data, xdg_activation_token_v1*, const char* token) {
        auto* self = static_cast<Request*>(data);
        self->tokenText_ = token;
        self->done_ = true;
    }
    static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
    static constexpr xdg_activation_token_v1_listener kTokenListener{Done};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_ = nullptr;
    xdg_activation_v1* activation_ = nullptr;
    xdg_activation_token_v1* token_ = nullptr;
    std::string tokenText_;
    bool done_ = false;
};

}  // namespace

void AskForAttention(QWidget* widget) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    QWindow* window = widget->window()->windowHandle();
    if (window == nullptr || window->isActive() ||
        window->findChild<QObject*>(kAsked, Qt::FindDirectChildrenOnly) != nullptr)
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (display == nullptr || surface == nullptr) return;
    // Asked, answered or not: a compositor without the protocol costs two
    // round trips a burst, not a line.
    Request(display).Activate(surface, QGuiApplication::desktopFileName().toStdString());
    auto* asked = new QObject(window);
    asked->setObjectName(kAsked);
    QObject::connect(window, &QWindow::activeChanged, asked, [window, asked] {
        if (!window->isActive()) return;
        asked->setObjectName(QString());
        asked->deleteLater();
    });
}

}  // namespace vcl::detail
