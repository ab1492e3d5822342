/*
 * Gets one activation token from the compositor by talking Wayland directly over the display
 * connection that Qt already holds. ActivationTokenFor takes the display and surface from Qt and
 * builds a TokenRequest for a single use. Its constructor asks for the registry, and For makes two
 * round trips: the first finds the activation global, the second brings the token. The listeners
 * fill activation_ and text_ only while those round trips dispatch the queue.
 */
#include "VclWaylandToken.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace vcl::detail {

namespace {

// On a queue of its own, which only its round trips dispatch: Qt's queue
// stays Qt's. Destroyed in reverse order, the queue last.
class TokenRequest {
public:
    explicit TokenRequest(wl_display* display) : display_(display), queue_(wl_display_create_queue(display)) {
        // The queue is set on a wrapper, not on the display itself, whose own events must stay on
        // Qt's queue. The registry made through the wrapper starts out on queue_, and what is
        // bound or created from it inherits that queue.
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        registry_ = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
    }
    // The listeners hold the address of this object, so it must stay where it was built.
    TokenRequest(const TokenRequest&) = delete;
    TokenRequest& operator=(const TokenRequest&) = delete;
    ~TokenRequest() {
        if (token_ != nullptr) xdg_activation_token_v1_destroy(token_);
        if (activation_ != nullptr) xdg_activation_v1_destroy(activation_);
        wl_registry_destroy(registry_);
        wl_event_queue_destroy(queue_);
    }

    QByteArray For(wl_surface* surface, const QByteArray& appId) {
        // This round trip delivers the registry's globals. If activation_ is still null
        // afterwards, the compositor does not offer the protocol.
        if (wl_display_roundtrip_queue(display_, queue_) < 0 || activation_ == nullptr) return {};
        token_ = xdg_activation_v1_get_activation_token(activation_);
        xdg_activation_token_v1_add_listener(token_, &kTokenListener, this);
        xdg_activation_token_v1_set_surface(token_, surface);
        if (!appId.isEmpty()) xdg_activation_token_v1_set_app_id(token_, appId.constData());
        xdg_activation_token_v1_commit(token_);
        // The compositor answers a commit before the round trip's end.
        if (wl_display_roundtrip_queue(display_, queue_) < 0) return {};
        // Still empty if Done never ran.
        return text_;
    }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<TokenRequest*>(data);
        // The first matching global is kept; binding another would leak the earlier proxy.
        if (self->activation_ == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            self->activation_ =
                static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static void Done(void* data, xdg_activation_token_v1*, const char* token) {
        // Copied, because the string lives only as long as the event's dispatch.
        static_cast<TokenRequest*>(data)->text_ = token;
    }
    static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
    static constexpr xdg_activation_token_v1_listener kTokenListener{Done};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_ = nullptr;
    xdg_activation_v1* activation_ = nullptr;
    xdg_activation_token_v1* token_ = nullptr;
    QByteArray text_;
};

}  // namespace

QByteArray ActivationTokenFor(QWidget* widget) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return {};
    // Only the top-level widget is sure to be the one with a window of its own; the handle is null
    // until that window has been created.
    QWindow* window = widget->window()->windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr) return {};
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (display == nullptr || surface == nullptr) return {};
    // The temporary lives to the end of this statement, so the result is made before its proxies
    // and queue go.
    return TokenRequest(display).For(surface, QGuiApplication::desktopFileName().toUtf8());
}

}  // namespace vcl::detail
