#include "TaskTarget.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

// Qt is not built for ThreadSanitizer, so it cannot see its queue's lock, and
// everything a thread wrote before posting would look unordered with the
// thread that takes the post. Every post releases one token and every take
// acquires it, as the queue's lock does.
#if defined(__SANITIZE_THREAD__)
char queueToken;
void HandingOver() { __tsan_release(&queueToken); }
void TakenOver() { __tsan_acquire(&queueToken); }
#else
void HandingOver() {}
void TakenOver() {}
#endif

const QEvent::Type kTask = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TaskEvent : QEvent {
    explicit TaskEvent(std::function<void()> t) : QEvent(kTask), task(std::move(t)) {}
    std::function<void()> task;
};

}  // namespace

void TaskTarget::Post(std::function<void()> task) {
    auto* posted = new TaskEvent(std::move(task));
    HandingOver();
    QCoreApplication::postEvent(this, posted);
}

bool TaskTarget::event(QEvent* event) {
    TakenOver();  // before the event is read at all
    if (event->type() != kTask) return QObject::event(event);
    static_cast<TaskEvent*>(event)->task();
    return true;
}

}  // namespace platform
