#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win32/Win32.h"

namespace win {
namespace {

// Recursive. A thread that leaves may take the lock again at once (cheap
// when nobody waits long), but a waiter kept over a millisecond is handed
// the lock on the next leave: without that, a busy worker takes the request
// lock back again and again ahead of the others and the slowest client's
// lines wait for many requests.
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
        Waiter waiter{me, {}, Clock::now()};
        queue_.push_back(&waiter);
        waiter.turn.wait(lock, [&] { return owner_ == me || owner_ == std::thread::id(); });
        if (owner_ != me) {  // free, not handed over: leave the queue
            owner_ = me;
            std::erase(queue_, &waiter);
        }
        depth_ = 1;
    }

    void Leave() {
        std::lock_guard lock(mutex_);
        if (--depth_ > 0) return;
        if (queue_.empty()) {
            owner_ = std::thread::id();
            return;
        }
        Waiter* first = queue_.front();
        if (Clock::now() - first->since > kLongestBarging) {
            queue_.pop_front();
            owner_ = first->id;
        } else {
            owner_ = std::thread::id();
        }
        first->turn.notify_one();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLongestBarging = std::chrono::milliseconds(1);

    struct Waiter {
        std::thread::id id;
        std::condition_variable turn;
        Clock::time_point since;
    };

    std::mutex mutex_;
    std::thread::id owner_;
    int depth_ = 0;
    std::deque<Waiter*> queue_;  // in order of arrival
};

Section& SectionOf(CRITICAL_SECTION* section) { return *static_cast<Section*>(section->lock); }

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->lock = new Section; }

void EnterCriticalSection(CRITICAL_SECTION* section) { SectionOf(section).Enter(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { SectionOf(section).Leave(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete &SectionOf(section);
    section->lock = nullptr;
}

}  // namespace win
