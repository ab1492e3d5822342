#include "notify/DesktopNotifier.h"

#include "NotificationBackend.h"

namespace notify {

DesktopNotifier::DesktopNotifier(std::string appName) : backend_(std::make_unique<NotificationBackend>(appName)) {}
DesktopNotifier::~DesktopNotifier() = default;
void DesktopNotifier::ChatLine(std::string_view sender, std::string_view text, bool addressed) {
    backend_->ChatLine(sender, text, addressed);
}
void DesktopNotifier::ConnectionLost(std::string_view text) { backend_->ConnectionLost(text); }
void DesktopNotifier::WindowActivated() { backend_->WindowActivated(); }
void DesktopNotifier::SetDefaultAction(std::function<void()> action) { backend_->defaultAction = std::move(action); }

}  // namespace notify
