/*
 * Carries a function to the thread this object lives in: Post wraps it in an event, and event()
 * runs it there.
 */
#include "TaskTarget.h"

#include <QCoreApplication>
#include <QEvent>

#include "QueueHandOver.h"

namespace platform {
namespace {

const QEvent::Type kTask = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TaskEvent : QEvent {
    explicit TaskEvent(std::function<void()> t) : QEvent(kTask), task(std::move(t)) {}
    std::function<void()> task;
};

}  // namespace

void TaskTarget::Post(std::function<void()> task) {
    auto* posted = new TaskEvent(std::move(task));
    // After the event is built, so that the release covers its contents too. From postEvent on, Qt
    // owns and deletes it.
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
