// Holds a Mutex for the rest of the scope, or until Unlock; a condition
// variable waits with Native(), and returns with the mutex held again.
#pragma once

#include <mutex>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"

namespace locks {

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : lock_(mutex.Native()) {}
    ~MutexLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
    void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
    std::unique_lock<std::mutex>& Native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace locks
