/*
 * Wraps one epoll instance that tells the caller which of many client sockets can be read or
 * written. The caller's key goes into the event data and comes back from Wait, so no table of
 * sockets is kept here. Add must come before Change, as the kernel modifies only descriptors it
 * already holds.
 */
#include <sys/epoll.h>
#include <unistd.h>

#include "testing/load/LoadTesting.h"

namespace platform::testing {

LoadPoller::LoadPoller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

LoadPoller::~LoadPoller() {
    if (epoll_ >= 0) ::close(epoll_);
}

static epoll_event EventOf(std::uint64_t key, bool writes) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (writes ? EPOLLOUT : 0u);
    event.data.u64 = key;
    return event;
}

void LoadPoller::Add(const LoadSocket& socket, std::uint64_t key, bool writes) {
    epoll_event event = EventOf(key, writes);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket.fd(), &event);
}

void LoadPoller::Change(const LoadSocket& socket, std::uint64_t key, bool writes) {
    epoll_event event = EventOf(key, writes);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket.fd(), &event);
}

void LoadPoller::Remove(const LoadSocket& socket) {
    if (socket.fd() >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket.fd(), nullptr);
}

std::vector<LoadPoller::Ready> LoadPoller::Wait(std::chrono::milliseconds timeout) {
    epoll_event events[64];
    int count = ::epoll_wait(epoll_, events, 64, static_cast<int>(timeout.count()));
    std::vector<Ready> ready;
    for (int i = 0; i < count; ++i) {
        std::uint32_t got = events[i].events;
        // Hang-up and error count as readable, so the caller's next read meets the end. epoll
        // reports both although EventOf does not ask for them.
        ready.push_back({events[i].data.u64, (got & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0,
                         (got & EPOLLOUT) != 0});
    }
    return ready;
}

}  // namespace platform::testing
