/*
 * Keeps a mutex-guarded count of running workers; Finished wakes WaitForNone at zero, so Started
 * must come before the counted thread can finish.
 */
#include "server/WorkerCount.h"

#include "locks/MutexLock.h"

void WorkerCount::Started() {
    locks::MutexLock lock(mutex_);
    ++running_;
}

void WorkerCount::Finished() {
    locks::MutexLock lock(mutex_);
    if (--running_ == 0) none_.notify_all();
}

void WorkerCount::WaitForNone() {
    locks::MutexLock lock(mutex_);
    none_.wait(lock.Native(), [this]() REQUIRES(mutex_) { return running_ == 0; });
}

int WorkerCount::Running() const {
    locks::MutexLock lock(mutex_);
    return running_;
}
