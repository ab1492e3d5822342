// The one readiness watcher: a thread that waits on all watched descriptors
// at once and calls a descriptor's callback whenever its readiness changes
// (new data, a new connection, room to write, a hang-up), with the readiness
// epoll reported (poll's bits). Callbacks run on the watcher thread; the
// readiness may be stale by then, so a late or repeated call must do no harm.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"

namespace platform {

class Poller {
public:
    using Callback = std::function<void(std::uint32_t ready)>;

    // The process's watcher, started on first use and never stopped.
    static Poller& Instance();

    // Watches for input, output and the peer's end.
    void Watch(int fd, Callback onChange);
    // Watches a watched descriptor for these changes only (EPOLLIN, EPOLLOUT,
    // EPOLLRDHUP; errors and hang-ups always); what is the case already is
    // reported at once.
    void Arm(int fd, std::uint32_t interest);
    // After this the callback no longer runs and is not running (unless it is
    // the caller), so the descriptor may be closed.
    void Unwatch(int fd);

private:
    Poller();
    void Run();

    struct Entry {
        std::uint32_t generation;
        std::shared_ptr<Callback> callback;
    };

    int epoll_;
    locks::Mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<int, Entry> entries_ GUARDED_BY(mutex_);
    std::uint32_t lastGeneration_ GUARDED_BY(mutex_) = 0;
    int dispatching_ GUARDED_BY(mutex_) = -1;
    std::thread::id watcher_;
};

}  // namespace platform
