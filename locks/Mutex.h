// A std::mutex that clang's thread-safety analysis knows as a lock: values
// can be GUARDED_BY it and MutexLock holds it. The standard library's own
// mutex carries no annotations (libstdc++).
#pragma once

#include <mutex>

#include "locks/ThreadSafety.h"

namespace locks {

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
    void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }
    // For MutexLock, which waits on condition variables with it.
    std::mutex& Native() RETURN_CAPABILITY(this) { return mutex_; }

private:
    std::mutex mutex_;
};

}  // namespace locks
