// The worker threads that still run, so that the shutdown can wait for the
// last one before the locks go away.
#pragma once

#include <condition_variable>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"

class WorkerCount {
public:
    void Started() EXCLUDES(mutex_);
    void Finished() EXCLUDES(mutex_);  // the worker's last act: it touches nothing shared after it
    void WaitForNone() EXCLUDES(mutex_);
    int Running() const EXCLUDES(mutex_);

private:
    mutable locks::Mutex mutex_;
    std::condition_variable none_;
    int running_ GUARDED_BY(mutex_) = 0;
};
