/*
 * Tells whether the caller is on the application object's thread and passes work to that thread
 * through a single TaskTarget, created by the first post that finds an application.
 */
#include "WindowMainThread.h"

#include <QCoreApplication>
#include <QThread>

#include "TaskTarget.h"

namespace platform {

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

bool PostToMainThread(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    // Lives as long as the process: tasks may be posted until its end.
    static TaskTarget* const target = [app] {
        auto* made = new TaskTarget;
        // The first post may come from a worker, and a QObject belongs to the thread that creates
        // it. Without the move, tasks would be queued for that worker.
        made->moveToThread(app->thread());
        return made;
    }();
    target->Post(std::move(task));
    return true;
}

}  // namespace platform
