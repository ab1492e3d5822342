// Work handed to the thread that owns a target (the main thread): each task
// runs there in the order it was posted, and tasks still queued when the
// target goes are dropped with it. Unlike a queued lambda, the task is built
// before the hand-over and read only after the take, so ThreadSanitizer sees
// every byte of it ordered.
#pragma once

#include <QObject>
#include <functional>

namespace platform {

class TaskTarget : public QObject {
public:
    using QObject::QObject;

    // Always queued, also from the owning thread.
    void Post(std::function<void()> task);

protected:
    bool event(QEvent* event) override;
};

}  // namespace platform
