#include "server/WorkerCount.h"

void WorkerCount::Started() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void WorkerCount::Finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) none_.notify_all();
}

void WorkerCount::WaitForNone() {
    std::unique_lock lock(mutex_);
    none_.wait(lock, [this] { return running_ == 0; });
}

int WorkerCount::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
