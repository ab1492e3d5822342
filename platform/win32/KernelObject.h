// What a HANDLE points to: an event or a thread. An object is reference
// counted: its handle holds one reference until CloseHandle, and whoever
// still uses it (a running thread, a socket selected for an event, a waiting
// thread) holds another, so closing a handle never pulls an object from
// under a user.
#pragma once

#include <atomic>
#include <condition_variable>
#include <vector>

#include "platform/win32/Win32.h"

namespace win {

struct KernelObject {
    enum class Kind { Event, Thread };

    explicit KernelObject(Kind kind) : kind(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    // Makes a handle of a new object; the handle owns the object's first reference.
    static HANDLE Open(KernelObject* object);
    // A new reference to the object of an open handle of that kind, or nullptr.
    static KernelObject* Acquire(HANDLE handle, Kind kind);
    // Closes the handle and drops its reference; false if it was not open.
    static bool Close(HANDLE handle, Kind kind);

    void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Signal state. Events are manual-reset: they stay set until Reset;
    // a thread is set once it has ended.
    void Set();
    void Reset();
    // Waits until any (or all) of the objects are set: the lowest index of
    // a set one (0 when waiting for all), or WAIT_TIMEOUT.
    static DWORD Wait(KernelObject* const* objects, DWORD count, bool all, DWORD milliseconds);

    const Kind kind;

private:
    std::atomic<int> references_{1};
    // Guarded by the one lock of all kernel objects.
    bool signaled_ = false;
    std::vector<std::condition_variable*> waiters_;
};

}  // namespace win
