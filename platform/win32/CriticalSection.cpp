#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/Win32.h"

namespace win {
namespace {

// Wake-ups given to one thread, counted: a futex word, so a waiter sleeps
// at once (the standard semaphore first yields the processor, which may
// keep it from the section for a time slice). The word is -1 while its
// thread sleeps on it: only then does a wake-up cost a system call.
class ThreadWake {
public:
    void Give() {
        int tokens = tokens_.load(std::memory_order_relaxed);
        while (!tokens_.compare_exchange_weak(tokens, tokens < 0 ? 1 : tokens + 1, std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
        if (tokens < 0) syscall(SYS_futex, &tokens_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    void Take() {
        for (;;) {
            int tokens = tokens_.load(std::memory_order_acquire);
            if (tokens > 0) {
                if (tokens_.compare_exchange_weak(tokens, tokens - 1, std::memory_order_acquire)) return;
                continue;
            }
            if (tokens == 0 && !tokens_.compare_exchange_weak(tokens, -1, std::memory_order_relaxed)) continue;
            syscall(SYS_futex, &tokens_, FUTEX_WAIT_PRIVATE, -1, nullptr, nullptr, 0);
        }
    }

private:
    std::atomic<int> tokens_{0};  // wake-ups not yet taken; -1: none, and the thread sleeps
};

// Recursive, and first come, first served: a thread that leaves hands the
// section to the thread that has waited longest, so none waits longer than
// the turns of those ahead of it, and none can be kept out for good by
// threads that leave and come back at once.
//
// A hand-over wakes the waiter, and the section stays unused until it runs.
// On the leaver's processor that is a switch of a few microseconds; on
// another, idle one, it waits for that processor to wake, which on a virtual
// machine takes a third of a relayed line's whole request. Threads that take
// turns at one section are best kept on one processor.
//
// A waiter sleeps on a wake-up of its thread, which the leaver gives only
// once it has let go of the section's own mutex: the woken thread does not
// run into that mutex and sleep a second time.
class Section {
public:
    void Enter() {
        std::unique_lock lock(mutex_);
        const std::thread::id me = std::this_thread::get_id();
        if (owner_ == me) {
            ++depth_;
            return;
        }
        if (owner_ == std::thread::id()) {
            owner_ = me;
            depth_ = 1;
            return;
        }
        std::shared_ptr<ThreadWake> wake = OwnWake();
        queue_.push_back({me, wake});
        while (owner_ != me) {
            lock.unlock();
            wake->Take();
            lock.lock();
        }
        depth_ = 1;
    }

    void Leave() {
        std::shared_ptr<ThreadWake> wake;
        {
            std::lock_guard lock(mutex_);
            if (--depth_ > 0) return;
            if (queue_.empty()) {
                owner_ = std::thread::id();
                return;
            }
            owner_ = queue_.front().id;
            wake = std::move(queue_.front().wake);
            queue_.pop_front();
        }
        wake->Give();
    }

private:
    // Shared with the leaver that wakes it, which may still hold it when the
    // thread has ended.
    static std::shared_ptr<ThreadWake> OwnWake() {
        thread_local const std::shared_ptr<ThreadWake> wake = std::make_shared<ThreadWake>();
        return wake;
    }

    struct Waiter {
        std::thread::id id;
        std::shared_ptr<ThreadWake> wake;
    };

    std::mutex mutex_;
    std::thread::id owner_;
    int depth_ = 0;
    std::deque<Waiter> queue_;  // in order of arrival
};

Section& SectionOf(CRITICAL_SECTION* section) { return *static_cast<Section*>(section->lock); }

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->lock = new Section; }

// The analysis sees the section taken by these two, not inside them.
void EnterCriticalSection(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { SectionOf(section).Enter(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { SectionOf(section).Leave(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete &SectionOf(section);
    section->lock = nullptr;
}

}  // namespace win
