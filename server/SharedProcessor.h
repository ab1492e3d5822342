// The workers take turns at RequestLock and never handle two requests at
// once, so they run on one processor: handing the lock over is then a switch
// there, not a wake-up of another processor, which on a virtual machine
// costs a third of a relayed line's request. Their processor is the one the
// first of them starts on, chosen afresh once none runs.
#pragma once

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"
#include "platform/win32/Win32.h"

class SharedProcessor {
public:
    // The calling thread runs on the shared processor from now on; where the
    // system refuses, wherever it puts the thread.
    void Join() EXCLUDES(mutex_);
    // The calling thread has joined and takes no further part.
    void Leave() EXCLUDES(mutex_);

private:
    locks::Mutex mutex_;
    int members_ GUARDED_BY(mutex_) = 0;
    win::DWORD processor_ GUARDED_BY(mutex_) = 0;
};
