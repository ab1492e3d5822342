// Threads as kernel objects: the handle and the running thread each hold a
// reference, so a thread runs on after CloseHandle and its object goes once
// both are done.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win32/Interception.h"
#include "platform/win32/Win32.h"

#include <cerrno>

#include "KernelObject.h"
#include "LastError.h"

namespace win {
namespace {

// suspendCount is guarded by the thread's own mutex, apart from its first value, which
// CreateThread writes before the thread exists.
struct Thread : KernelObject {
    Thread() : KernelObject(Kind::Thread) {}

    void WaitUntilResumed() {
        std::unique_lock lock(mutex);
        // The count is tested before sleeping, so a ResumeThread that comes before the new thread
        // gets here is not lost.
        resumed.wait(lock, [&] { return suspendCount == 0; });
    }

    std::mutex mutex;
    std::condition_variable resumed;
    DWORD suspendCount = 0;
};

std::atomic<DWORD> lastThreadId{0};

}  // namespace

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE startAddress, void* parameter, DWORD creationFlags,
                    DWORD* threadId) {
    int error = 0;
    auto* interceptor = platform::CurrentInterceptor();
    // Asked before anything is created, so a failure made here leaves nothing to undo.
    if (interceptor && interceptor->Fails(platform::Call::CreateThread, error)) {
        // What the system says when it has no room for another thread.
        platform::SetLastError(error ? static_cast<DWORD>(error) : ERROR_NOT_ENOUGH_MEMORY, platform::SystemReason(EAGAIN));
        return nullptr;
    }
    if (startAddress == nullptr) return nullptr;

    auto* thread = new Thread;
    thread->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // Taken before the start, since the thread may end and release it before this function goes
    // on.
    thread->AddReference();  // the running thread's own
    try {
        std::thread([thread, startAddress, parameter] {
            thread->WaitUntilResumed();
            startAddress(parameter);
            // Set comes before Release, which may delete the object if the handle is already
            // closed.
            thread->Set();
            thread->Release();
        }).detach();
    } catch (const std::system_error& e) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY, platform::SystemReason(e.code().value()));
        // No thread started, so both references, the handle's and the thread's, are dropped here;
        // the second deletes the object.
        thread->Release();
        thread->Release();
        return nullptr;
    }
    if (threadId) *threadId = ++lastThreadId;
    // Even if the thread has already ended, the first reference keeps the object alive for its
    // handle.
    return KernelObject::Open(thread);
}

DWORD ResumeThread(HANDLE handle) {
    auto* thread = static_cast<Thread*>(KernelObject::Acquire(handle, KernelObject::Kind::Thread));
    if (!thread) return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard lock(thread->mutex);
        // The count before the call is returned: 1 for a thread created suspended, 0 for one
        // already running, whose count stays at 0.
        previous = thread->suspendCount;
        if (thread->suspendCount > 0 && --thread->suspendCount == 0) thread->resumed.notify_all();
    }
    // Only after the lock's scope has ended, as this may delete the object along with its mutex.
    thread->Release();
    return previous;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // An object's kind never changes, so at most one of the two attempts succeeds. The reference
    // keeps the object alive if another thread closes the handle during the wait.
    KernelObject* object = KernelObject::Acquire(handle, KernelObject::Kind::Thread);
    if (!object) object = KernelObject::Acquire(handle, KernelObject::Kind::Event);
    if (!object) return WAIT_FAILED;
    DWORD result = KernelObject::Wait(&object, 1, false, milliseconds);
    object->Release();
    return result;
}

BOOL CloseHandle(HANDLE handle) {
    // A Close for the wrong kind changes nothing, so the second attempt still finds an event's
    // handle open.
    return KernelObject::Close(handle, KernelObject::Kind::Thread) ||
                   KernelObject::Close(handle, KernelObject::Kind::Event)
               ? TRUE
               : FALSE;
}

}  // namespace win
