// The worker threads that still run, so that the shutdown can wait for the
// last one before the locks go away.
#pragma once

#include <condition_variable>
#include <mutex>

class WorkerCount {
public:
    void Started();
    void Finished();  // the worker's last act: it touches nothing shared after it
    void WaitForNone();
    int Running() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable none_;
    int running_ = 0;
};
