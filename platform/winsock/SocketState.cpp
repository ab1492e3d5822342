#include "SocketState.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "Poller.h"
#include "SocketErrors.h"

namespace platform {

namespace {
constexpr long kAllEvents = win::FD_READ | win::FD_WRITE | win::FD_OOB | win::FD_ACCEPT | win::FD_CONNECT | win::FD_CLOSE;
}

SocketState::~SocketState() {
    if (event_) event_->Release();
}

void SocketState::SetRole(Role role) {
    std::lock_guard lock(mutex_);
    role_ = role;
}

void SocketState::SelectWindow(win::HWND window, win::UINT message, long events) {
    Select(window, message, nullptr, events);
}

void SocketState::SelectEvent(win::KernelObject* event, long events) {
    event->AddReference();
    Select(nullptr, 0, event, events);
}

void SocketState::Select(win::HWND window, win::UINT message, win::KernelObject* event, long events) {
    MakeNonBlocking();
    std::lock_guard lock(mutex_);
    if (event_) event_->Release();
    window_ = window;
    message_ = message;
    event_ = event;
    events_ = events & kAllEvents;
    enabled_ = kAllEvents;
    missed_ = false;
    if (events_ && !watched_) {
        watched_ = true;
        Poller::Instance().Watch(fd_, [this] { Watched(); });
    }
    Evaluate();
}

void SocketState::MakeNonBlocking() {
    if (nonBlocking()) return;
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    nonBlocking_ = true;
}

void SocketState::Received(int result, int length) {
    std::lock_guard lock(mutex_);
    if (!events_) return;
    enabled_ |= win::FD_READ;
    // A recv that filled the buffer may have left data; so may data that came
    // while FD_READ waited for this call; and the end of the stream waits for
    // the last byte to be read. Otherwise nothing is left to report, and the
    // watcher reports whatever comes next.
    if (missed_ || closePending_ || (result > 0 && result == length)) {
        Evaluate();
        missed_ = false;
    }
}

void SocketState::SendFellShort() {
    std::lock_guard lock(mutex_);
    if (!(events_ & win::FD_WRITE)) return;
    enabled_ |= win::FD_WRITE;
    Evaluate();
}

void SocketState::Accepted() {
    std::lock_guard lock(mutex_);
    if (!events_) return;
    enabled_ |= win::FD_ACCEPT;
    Evaluate();
}

void SocketState::Close() {
    {
        std::lock_guard lock(mutex_);
        events_ = 0;
        if (!watched_) return;
    }
    // Outside the lock: the watcher's callback may be waiting for it.
    Poller::Instance().Unwatch(fd_);
}

void SocketState::Watched() {
    std::lock_guard lock(mutex_);
    long reported = Evaluate();
    if ((events_ & win::FD_READ) && !(enabled_ & win::FD_READ) && !(reported & win::FD_READ)) missed_ = true;
}

long SocketState::Evaluate() {
    if (role_ != Role::Connecting && (events_ & enabled_) == 0) return 0;
    pollfd p{fd_, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    const short ready = p.revents;

    long reported = 0;
    auto report = [&](long event, int error) {
        if ((events_ & enabled_ & event) == 0) return;
        reported |= event;
        Report(event, error);
    };

    if (role_ == Role::Connecting && (ready & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
        role_ = error ? Role::Unconnected : Role::Connected;
        report(win::FD_CONNECT, error ? WsaErrorOf(error) : 0);
    }

    switch (role_) {
        case Role::Unconnected:
        case Role::Connecting:
            break;
        case Role::Listening:
            if (ready & POLLIN) report(win::FD_ACCEPT, 0);
            break;
        case Role::Connected:
            if (ready & POLLERR) {
                report(win::FD_CLOSE, win::WSAECONNRESET);
            } else if (ready & POLLIN) {
                // At the end of the stream: data still to read is FD_READ;
                // only when it is all read does FD_CLOSE follow, once.
                int unread = 1;
                const bool ended = ready & (POLLRDHUP | POLLHUP);
                if (ended) ioctl(fd_, FIONREAD, &unread);
                if (unread > 0)
                    report(win::FD_READ, 0);
                else
                    report(win::FD_CLOSE, 0);
                closePending_ = ended && unread > 0;
            }
            if (ready & POLLOUT) report(win::FD_WRITE, 0);
            break;
    }
    if (reported & win::FD_READ) missed_ = false;
    return reported;
}

void SocketState::Report(long event, int error) {
    enabled_ &= ~event;
    if (event_) {
        event_->Set();
    } else if (message_ != 0) {
        // Posted under the lock, so the notifications of one socket keep their order.
        win::PostMessageA(window_, message_, socket(), win::WSAMAKESELECTREPLY(event, error));
    }
}

}  // namespace platform
