// Window timers over the toolkit's timers, all owned by the main thread.
#include <QTimer>
#include <map>
#include <utility>

#include "VclApplicationImpl.h"
#include "WindowMainThread.h"
#include "WindowRegistry.h"

namespace {

using Key = std::pair<win::HWND, win::UINT_PTR>;

// Main thread only; never destroyed, as timers may outlive main().
std::map<Key, QTimer*>& Timers() {
    static auto& timers = *new std::map<Key, QTimer*>;
    return timers;
}

void Kill(const Key& key) {
    auto it = Timers().find(key);
    if (it == Timers().end()) return;
    it->second->stop();
    it->second->deleteLater();  // it may be the one whose tick runs now
    Timers().erase(it);
}

void Tick(const Key& key) {
    vcl::TForm* form = platform::WindowRegistry::Instance().Find(key.first);
    if (form == nullptr) return Kill(key);  // the window is gone, and its timers with it
    vcl::TMessage message{win::WM_TIMER, key.second, 0, 0};
    vcl::detail::CallEventHandler([&] { form->Dispatch(&message); });
}

void Set(const Key& key, win::UINT elapse) {
    QTimer*& timer = Timers()[key];
    if (timer == nullptr) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [key] { Tick(key); });
    }
    timer->start(static_cast<int>(elapse));
}

}  // namespace

namespace win {

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    if (callback != nullptr || !platform::WindowRegistry::Instance().Contains(window)) return 0;
    if (platform::IsMainThread())
        Set({window, id}, elapse);
    else
        platform::PostToMainThread([window, id, elapse] { Set({window, id}, elapse); });
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    if (platform::IsMainThread()) {
        bool known = Timers().count({window, id}) > 0;
        Kill({window, id});
        return known ? TRUE : FALSE;
    }
    platform::PostToMainThread([window, id] { Kill({window, id}); });
    return TRUE;
}

}  // namespace win
