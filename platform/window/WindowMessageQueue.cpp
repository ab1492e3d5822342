/*
 * Carries window messages from any thread to the main thread as custom Qt events. Post wraps the
 * message in an event for the one queue object, and Qt later calls event() on the thread that
 * object belongs to, where the form is looked up and the message dispatched. The atomic pointer
 * lets other threads see whether Start has run.
 */
#include "WindowMessageQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "QueueHandOver.h"
#include "VclApplicationImpl.h"
#include "WindowRegistry.h"

namespace platform {
namespace {

const QEvent::Type kPosted = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedMessage : QEvent {
    PostedMessage(win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp)
        : QEvent(kPosted), window(w), message(m), wParam(wp), lParam(lp) {}
    win::HWND window;
    win::UINT message;
    win::WPARAM wParam;
    win::LPARAM lParam;
};

std::atomic<WindowMessageQueue*> queue{nullptr};

}  // namespace

void WindowMessageQueue::Start() {
    // The object belongs to the thread that creates it, and that decides where event() runs. A
    // second call changes nothing.
    if (queue.load() == nullptr) queue.store(new WindowMessageQueue);
}

bool WindowMessageQueue::Post(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    WindowMessageQueue* target = queue.load();
    if (target == nullptr) return false;
    // Qt owns the event once it is posted and deletes it after delivery, so it must come from new
    // and not be touched afterwards.
    auto* posted = new PostedMessage(window, message, wParam, lParam);
    HandingOver();
    QCoreApplication::postEvent(target, posted);
    return true;
}

bool WindowMessageQueue::event(QEvent* event) {
    TakenOver();  // before the event is read at all
    // Qt also sends its own events to this object; those go to the base class.
    if (event->type() != kPosted) return QObject::event(event);
    auto* posted = static_cast<PostedMessage*>(event);
    if (vcl::TForm* form = WindowRegistry::Instance().Find(posted->window)) {
        vcl::TMessage message{posted->message, posted->wParam, posted->lParam, 0};
        vcl::detail::CallEventHandler([&] { form->Dispatch(&message); });
    }
    return true;
}

}  // namespace platform
