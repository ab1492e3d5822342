/*
 * Waits on many descriptors with one epoll instance and calls back from one detached thread. Each
 * registration gets a generation number, which travels with the descriptor inside the epoll event,
 * so Run can tell an event of the current registration from a stale one. The mutex guards the
 * table and the mark of the descriptor being served, but is not held during a callback, so a
 * callback may itself call Watch, Arm or Unwatch.
 */
#include "Poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "locks/MutexLock.h"

namespace platform {

Poller& Poller::Instance() {
    // Never destroyed: the watcher runs until the process ends.
    static Poller& poller = *new Poller;
    return poller;
}

Poller::Poller() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) {
        std::perror("epoll_create1");
        std::abort();
    }
    // Started last, when all members are ready for Run. No callback can run before watcher_ is
    // set, since Watch is reachable only after construction.
    std::thread thread([this] { Run(); });
    watcher_ = thread.get_id();
    thread.detach();
}

void Poller::Watch(int fd, Callback onChange) {
    locks::MutexLock lock(mutex_);
    std::uint32_t generation = ++lastGeneration_;
    // Read before the entry is written: epoll wants MOD for a descriptor it already has and ADD
    // for a new one.
    bool known = entries_.contains(fd);
    entries_[fd] = {generation, std::make_shared<Callback>(std::move(onChange))};
    // Edge-triggered: one wake-up per change, not one per pass while a
    // socket stays readable; the callbacks decide from the current state.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // Generation in the upper half, descriptor in the lower: generation 3 and descriptor 7 give
    // 0x0000000300000007. Run takes them apart again.
    event.data.u64 = (std::uint64_t(generation) << 32) | std::uint32_t(fd);
    epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
}

void Poller::Arm(int fd, std::uint32_t interest) {
    locks::MutexLock lock(mutex_);
    auto it = entries_.find(fd);
    if (it == entries_.end()) return;
    epoll_event event{};
    event.events = interest | EPOLLET;
    event.data.u64 = (std::uint64_t(it->second.generation) << 32) | std::uint32_t(fd);
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void Poller::Unwatch(int fd) {
    locks::MutexLock lock(mutex_);
    if (entries_.erase(fd) == 0) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    // Waits out a callback in progress for this descriptor; the wait releases mutex_ so that Run
    // can clear the mark. On the watcher thread it would wait for itself for ever, hence the test.
    // The caller must hold no lock that the callback needs.
    if (std::this_thread::get_id() != watcher_) idle_.wait(lock.Native(), [&]() REQUIRES(mutex_) { return dispatching_ != fd; });
}

void Poller::Run() {
    epoll_event events[64];
    for (;;) {
        int count = epoll_wait(epoll_, events, 64, -1);
        if (count < 0) {
            // A signal merely interrupted the wait.
            if (errno == EINTR) continue;
            std::perror("epoll_wait");
            std::abort();
        }
        for (int i = 0; i < count; ++i) {
            int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
            auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
            std::shared_ptr<Callback> callback;
            {
                locks::MutexLock lock(mutex_);
                auto it = entries_.find(fd);
                // A descriptor unwatched (and perhaps reused) since this event was taken.
                if (it == entries_.end() || it->second.generation != generation) continue;
                // The copied pointer keeps the function alive even if the callback unwatches its
                // own descriptor and so erases the entry.
                callback = it->second.callback;
                // Set under the same lock as the look-up, so Unwatch either removes the entry
                // first or sees the call as running.
                dispatching_ = fd;
            }
            (*callback)(events[i].events);
            {
                locks::MutexLock lock(mutex_);
                dispatching_ = -1;
            }
            idle_.notify_all();
        }
    }
}

}  // namespace platform
