/*
 * Runs tasks on the thread that owns the Qt application object, directly when already there and
 * otherwise through its event queue.
 */
#include "WindowMainThread.h"

#include <QCoreApplication>
#include <QThread>

#include "QueueHandOver.h"

namespace platform {

// Without an application object every thread counts as the main one, so RunOnMainThread then runs
// its task in place.
bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnMainThread(std::function<void()> task) {
    if (IsMainThread())
        task();
    else
        PostToMainThread(std::move(task));
}

void PostToMainThread(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application there is no queue to post to, and the task is dropped.
    if (app == nullptr) return;
    HandingOver();
    QMetaObject::invokeMethod(
        app,
        [task = std::move(task)] {
            TakenOver();
            task();
        },
        Qt::QueuedConnection);
}

}  // namespace platform
