// Holds a critical section for the rest of the scope.
#pragma once

#include "locks/ThreadSafety.h"
#include "platform/win32/Win32.h"

class SCOPED_CAPABILITY Locked {
public:
    explicit Locked(win::CRITICAL_SECTION& section) ACQUIRE(section) : section_(section) {
        win::EnterCriticalSection(&section_);
    }
    ~Locked() RELEASE() { win::LeaveCriticalSection(&section_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    win::CRITICAL_SECTION& section_;
};
