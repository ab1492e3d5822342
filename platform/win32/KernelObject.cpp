/*
 * Keeps the set of open handles and the signal states of all kernel objects under one mutex. A
 * handle is the object's own address, valid only while it is in the set. Acquire turns it into a
 * counted reference, and Wait sleeps on a condition variable that it lends to each object for Set
 * to notify.
 */
#include "KernelObject.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>

namespace win {
namespace {

// One lock for the signal states of all objects lets a thread wait on
// several of them at once; signals are short, so it is never held long.
struct Kernel {
    std::mutex mutex;
    std::unordered_set<KernelObject*> handles;
};

// Never destroyed: detached threads may still use handles while the process ends.
Kernel& TheKernel() {
    static Kernel& kernel = *new Kernel;
    return kernel;
}

}  // namespace

HANDLE KernelObject::Open(KernelObject* object) {
    Kernel& k = TheKernel();
    std::lock_guard lock(k.mutex);
    k.handles.insert(object);
    return object;
}

KernelObject* KernelObject::Acquire(HANDLE handle, Kind kind) {
    Kernel& k = TheKernel();
    std::lock_guard lock(k.mutex);
    // Membership is tested first: a closed handle may point to a deleted object and must not be
    // read. Taking the reference under the same lock keeps Close from dropping the last one in
    // between.
    if (!k.handles.contains(handle) || handle->kind != kind) return nullptr;
    handle->AddReference();
    return handle;
}

bool KernelObject::Close(HANDLE handle, Kind kind) {
    Kernel& k = TheKernel();
    {
        std::lock_guard lock(k.mutex);
        auto it = k.handles.find(handle);
        if (it == k.handles.end() || handle->kind != kind) return false;
        k.handles.erase(it);
    }
    // Outside the lock, so that a destructor never runs under it.
    handle->Release();
    return true;
}

void KernelObject::Release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void KernelObject::Set() {
    std::lock_guard lock(TheKernel().mutex);
    signaled_ = true;
    // Each condition variable belongs to one waiting call, so notify_one is enough.
    for (auto* waiter : waiters_) waiter->notify_one();
}

void KernelObject::Reset() {
    std::lock_guard lock(TheKernel().mutex);
    signaled_ = false;
}

// The caller must hold a reference to each object throughout. With two objects and only the second
// set, waiting for any gives 1, while waiting for all counts 1 of 2 and goes on waiting. Zero
// milliseconds only polls.
DWORD KernelObject::Wait(KernelObject* const* objects, DWORD count, bool all, DWORD milliseconds) {
    auto outcome = [&]() -> DWORD {
        DWORD set = 0;
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->signaled_) {
                if (!all) return i;
                ++set;
            }
        }
        return all && set == count ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    };

    std::unique_lock lock(TheKernel().mutex);
    DWORD result = outcome();
    if (result != WAIT_TIMEOUT || milliseconds == 0) return result;

    std::condition_variable wakeup;
    for (DWORD i = 0; i < count; ++i) objects[i]->waiters_.push_back(&wakeup);
    auto ready = [&] { return (result = outcome()) != WAIT_TIMEOUT; };
    if (milliseconds == INFINITE)
        wakeup.wait(lock, ready);
    else
        wakeup.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    // The objects must forget the condition variable before it leaves the stack; the lock is held
    // again here, so no Set can be using it.
    for (DWORD i = 0; i < count; ++i) std::erase(objects[i]->waiters_, &wakeup);
    return result;
}

}  // namespace win
