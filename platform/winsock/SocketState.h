// One socket of the socket library: its descriptor, what it is (listening,
// connected, ...) and its notification selection, with the re-enabling
// rules: each selected event is reported once, then stays quiet until the
// call that consumes it (accept, recv, a send that could not take
// everything) or a new selection enables it again.
//
// Readiness reaches the selection in one of two ways: the watcher thread
// (Poller) sees it, or a thread waiting on the selected event waits on the
// descriptor itself (WaitDirectly). That thread then keeps the socket: the
// watcher leaves the descriptor alone while the thread works between its
// waits, and a line wakes one thread, not two. What came meanwhile is found
// by the thread's next wait; the watcher takes over when another thread
// waits on the event, the selection changes or the thread ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"
#include "platform/winsock/WinSock.h"

#include "KernelObject.h"

namespace platform {

class SocketState : public std::enable_shared_from_this<SocketState> {
public:
    enum class Role { Unconnected, Connecting, Connected, Listening };

    SocketState(int fd, Role role) : fd_(fd), role_(role) {}
    ~SocketState();
    SocketState(const SocketState&) = delete;
    SocketState& operator=(const SocketState&) = delete;

    int fd() const { return fd_; }
    win::SOCKET socket() const { return static_cast<win::SOCKET>(fd_) + 1; }
    bool nonBlocking() const { return nonBlocking_.load(std::memory_order_relaxed); }
    void SetRole(Role role);

    // A new selection replaces the old one and enables every event; what is
    // already the case (a pending connection, unread data) is reported now.
    // An empty mask cancels. Both make the socket non-blocking.
    void SelectWindow(win::HWND window, win::UINT message, long events);
    void SelectEvent(win::KernelObject* event, long events);  // adds its own reference to the event
    void MakeNonBlocking();
    bool SelectedFor(const win::KernelObject* event);

    // Waits until `event` is set, watching the descriptor from this thread:
    // WAIT_OBJECT_0 or WAIT_TIMEOUT. Nothing when the event is not this
    // socket's selection or another thread waits so already: the caller
    // waits on the event alone.
    std::optional<win::DWORD> WaitDirectly(win::KernelObject* event, win::DWORD milliseconds);
    // The selected event was set from outside: a thread waiting directly looks again.
    void EventSet();
    // Another thread waits on the event without the socket: the watcher watches it again.
    void Disown();

    // The calls that re-enable their events.
    void Received(int result, int length);
    void SendFellShort();
    void Accepted();

    // Ends every notification; the descriptor may then be closed.
    void Close();

private:
    void Select(win::HWND window, win::UINT message, win::KernelObject* event, long events);
    void Watched(std::uint32_t ready);  // the watcher saw a change
    long Evaluate() REQUIRES(mutex_);  // polls, then reports what is ready and enabled
    long ReportReady(short ready) REQUIRES(mutex_);  // reports what is ready and enabled; returns what it reported
    void Report(long event, int error) REQUIRES(mutex_);
    std::uint32_t Interest() const REQUIRES(mutex_);  // the readiness that could make a report now
    void Rearm() REQUIRES(mutex_);  // the watcher watches for Interest() unless a thread waits directly
    void Nudge() REQUIRES(mutex_);  // a thread waiting directly looks again

    const int fd_;
    std::atomic<bool> nonBlocking_{false};

    locks::Mutex mutex_;
    Role role_ GUARDED_BY(mutex_);
    bool watched_ GUARDED_BY(mutex_) = false;
    std::uint32_t armed_ GUARDED_BY(mutex_) = 0;    // what the watcher watches for
    bool mayAccept_ GUARDED_BY(mutex_) = true;      // listening: a connection may be pending (known not to be when false)
    long events_ GUARDED_BY(mutex_) = 0;       // selected
    long enabled_ GUARDED_BY(mutex_) = 0;      // not reported since last enabled
    bool missed_ GUARDED_BY(mutex_) = false;   // data came while FD_READ was not enabled
    bool closePending_ GUARDED_BY(mutex_) = false;  // the peer has closed, data is still unread
    win::HWND window_ GUARDED_BY(mutex_) = nullptr;
    win::UINT message_ GUARDED_BY(mutex_) = 0;
    win::KernelObject* event_ GUARDED_BY(mutex_) = nullptr;
    int waiter_ GUARDED_BY(mutex_) = -1;            // the wake-up descriptor of the thread waiting directly
    std::thread::id waiterThread_ GUARDED_BY(mutex_);
    const void* owner_ GUARDED_BY(mutex_) = nullptr;  // the thread that keeps the socket (its waker), if any
};

}  // namespace platform
