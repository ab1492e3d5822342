// One socket of the socket library: its descriptor, what it is (listening,
// connected, ...) and its notification selection, with the re-enabling
// rules: each selected event is reported once, then stays quiet until the
// call that consumes it (accept, recv, a send that could not take
// everything) or a new selection enables it again.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/winsock/WinSock.h"

#include "KernelObject.h"

namespace platform {

class SocketState {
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

    // The calls that re-enable their events.
    void Received(int result, int length);
    void SendFellShort();
    void Accepted();

    // Ends every notification; the descriptor may then be closed.
    void Close();

private:
    void Select(win::HWND window, win::UINT message, win::KernelObject* event, long events);
    void Watched();            // the watcher saw a change
    long Evaluate();           // reports what is ready and enabled; returns what it reported
    void Report(long event, int error);

    const int fd_;
    std::atomic<bool> nonBlocking_{false};

    std::mutex mutex_;  // guards everything below
    Role role_;
    bool watched_ = false;
    long events_ = 0;       // selected
    long enabled_ = 0;      // not reported since last enabled
    bool missed_ = false;   // data came while FD_READ was not enabled
    bool closePending_ = false;  // the peer has closed, data is still unread
    win::HWND window_ = nullptr;
    win::UINT message_ = 0;
    win::KernelObject* event_ = nullptr;
};

}  // namespace platform
