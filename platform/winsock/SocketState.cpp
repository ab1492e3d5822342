#include "SocketState.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "Poller.h"
#include "SocketErrors.h"
#include "locks/MutexLock.h"

namespace platform {

namespace {
constexpr long kAllEvents = win::FD_READ | win::FD_WRITE | win::FD_OOB | win::FD_ACCEPT | win::FD_CONNECT | win::FD_CLOSE;
constexpr std::uint32_t kInput = EPOLLIN | EPOLLRDHUP;  // the same bits as poll's
constexpr std::uint32_t kEverything = EPOLLIN | EPOLLOUT | EPOLLRDHUP;

// What wakes a thread that waits on a descriptor, and the sockets it keeps:
// one per thread; when the thread ends, the watcher takes its sockets over.
struct Waker {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<std::weak_ptr<SocketState>> kept;
    ~Waker() {
        for (auto& weak : kept)
            if (auto socket = weak.lock()) socket->Disown();
        if (fd >= 0) ::close(fd);
    }
    void Drain() const {
        std::uint64_t count;
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
};
thread_local Waker waker;
}  // namespace

SocketState::~SocketState() {
    if (event_) event_->Release();
}

void SocketState::SetRole(Role role) {
    locks::MutexLock lock(mutex_);
    role_ = role;
    mayAccept_ = true;
    Rearm();
    Nudge();
}

void SocketState::Disown() {
    locks::MutexLock lock(mutex_);
    owner_ = nullptr;
    Rearm();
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
    locks::MutexLock lock(mutex_);
    if (event_) event_->Release();
    window_ = window;
    message_ = message;
    event_ = event;
    events_ = events & kAllEvents;
    enabled_ = kAllEvents;
    missed_ = false;
    owner_ = nullptr;
    if (events_ && !watched_) {
        watched_ = true;
        armed_ = kEverything;
        Poller::Instance().Watch(fd_, [this](std::uint32_t ready) { Watched(ready); });
    }
    Evaluate();
    Rearm();
    Nudge();
}

void SocketState::MakeNonBlocking() {
    if (nonBlocking()) return;
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    nonBlocking_ = true;
}

bool SocketState::SelectedFor(const win::KernelObject* event) {
    locks::MutexLock lock(mutex_);
    return event_ == event && events_ != 0;
}

std::optional<win::DWORD> SocketState::WaitDirectly(win::KernelObject* event, win::DWORD milliseconds) {
    if (waker.fd < 0) return std::nullopt;
    {
        locks::MutexLock lock(mutex_);
        if (event_ != event || events_ == 0) return std::nullopt;
        if (waiter_ >= 0) {
            // Two threads wait on it: once this one is gone, the watcher watches.
            owner_ = nullptr;
            return std::nullopt;
        }
        waiter_ = waker.fd;
        waiterThread_ = std::this_thread::get_id();
        if (owner_ != &waker) {
            owner_ = &waker;
            std::erase_if(waker.kept, [](const std::weak_ptr<SocketState>& kept) { return kept.expired(); });
            waker.kept.push_back(weak_from_this());
        }
        if (armed_ != 0) {
            Poller::Instance().Arm(fd_, 0);
            armed_ = 0;
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto left = [&]() -> int {
        if (milliseconds == win::INFINITE) return -1;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };

    // Readiness that made no report is not asked for again in this wait
    // (the descriptor stays ready, the poll would not sleep), until
    // something from outside changes the selection.
    std::uint32_t quiet = 0;
    std::optional<win::DWORD> result;
    for (;;) {
        if (win::KernelObject::Wait(&event, 1, false, 0) == win::WAIT_OBJECT_0) {
            result = win::WAIT_OBJECT_0;
            break;
        }
        short want;
        {
            locks::MutexLock lock(mutex_);
            if (event_ != event || events_ == 0) break;  // selected no more: the event alone counts
            want = static_cast<short>(Interest() & ~quiet);
        }
        const int timeout = left();
        pollfd p[2] = {{want ? fd_ : -1, want, 0}, {waker.fd, POLLIN, 0}};
        int count = poll(p, 2, timeout);
        if (count < 0 && errno != EINTR) break;
        if (p[1].revents) {
            waker.Drain();
            quiet = 0;
        }
        if (const short ready = p[0].revents) {
            locks::MutexLock lock(mutex_);
            if (ready & POLLIN) mayAccept_ = true;
            long reported = event_ == event && events_ != 0 ? ReportReady(ready) : 0;
            if (!reported) quiet |= (ready & (POLLERR | POLLHUP | POLLNVAL)) ? ~0u : static_cast<std::uint16_t>(ready);
        }
        if (count == 0 && timeout == 0) {
            result = win::KernelObject::Wait(&event, 1, false, 0);
            break;
        }
    }
    {
        locks::MutexLock lock(mutex_);
        waiter_ = -1;
        Rearm();
    }
    if (!result) result = win::KernelObject::Wait(&event, 1, false, static_cast<win::DWORD>(left()));
    return result;
}

void SocketState::EventSet() {
    locks::MutexLock lock(mutex_);
    Nudge();
}

void SocketState::Received(int result, int length) {
    locks::MutexLock lock(mutex_);
    if (!events_) return;
    enabled_ |= win::FD_READ;
    // A recv that filled the buffer may have left data; so may data that came
    // while FD_READ waited for this call; and the end of the stream waits for
    // the last byte to be read. Otherwise nothing is left to report, and
    // whatever comes next is seen as it comes.
    if (missed_ || closePending_ || (result > 0 && result == length)) {
        Evaluate();
        missed_ = false;
    }
    Rearm();
    Nudge();
}

void SocketState::SendFellShort() {
    locks::MutexLock lock(mutex_);
    if (!(events_ & win::FD_WRITE)) return;
    enabled_ |= win::FD_WRITE;
    Evaluate();
    Rearm();
    Nudge();
}

void SocketState::Accepted() {
    locks::MutexLock lock(mutex_);
    if (!events_) return;
    enabled_ |= win::FD_ACCEPT;
    Evaluate();
    Rearm();
    Nudge();
}

void SocketState::Close() {
    {
        locks::MutexLock lock(mutex_);
        events_ = 0;
        Nudge();
        if (!watched_) return;
    }
    // Outside the lock: the watcher's callback may be waiting for it.
    Poller::Instance().Unwatch(fd_);
}

void SocketState::Watched(std::uint32_t ready) {
    locks::MutexLock lock(mutex_);
    if (role_ == Role::Listening && (ready & EPOLLIN)) mayAccept_ = true;
    // A change that no enabled event waits for is let pass without a look.
    long reported = 0;
    if ((ready & (EPOLLERR | EPOLLHUP)) || (ready & Interest())) reported = Evaluate();
    if ((ready & EPOLLIN) && (events_ & win::FD_READ) && !(enabled_ & win::FD_READ) && !(reported & win::FD_READ))
        missed_ = true;
}

long SocketState::Evaluate() {
    if (role_ != Role::Connecting && (events_ & enabled_) == 0) return 0;
    // Every new connection since the last look has told the watcher.
    if (role_ == Role::Listening && !mayAccept_) return 0;
    pollfd p{fd_, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) return 0;
    if (role_ == Role::Listening) mayAccept_ = p.revents & POLLIN;
    return ReportReady(p.revents);
}

long SocketState::ReportReady(short ready) {
    if (ready == 0 || (role_ != Role::Connecting && (events_ & enabled_) == 0)) return 0;

    long reported = 0;
    auto report = [&](long event, int error) REQUIRES(mutex_) {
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
        Nudge();
    } else if (message_ != 0) {
        // Posted under the lock, so the notifications of one socket keep their order.
        win::PostMessageA(window_, message_, socket(), win::WSAMAKESELECTREPLY(event, error));
    }
}

std::uint32_t SocketState::Interest() const {
    if (events_ == 0) return 0;
    const long enabled = events_ & enabled_;
    switch (role_) {
        case Role::Listening:
            return EPOLLIN;  // always: the look-up of a pending connection relies on it
        case Role::Connected: {
            std::uint32_t interest = 0;
            // While FD_READ waits for its recv, that recv looks again.
            if ((events_ & win::FD_READ) ? (enabled & win::FD_READ) : (enabled & win::FD_CLOSE)) interest |= kInput;
            if (enabled & win::FD_WRITE) interest |= EPOLLOUT;
            return interest;
        }
        default:
            return kEverything;
    }
}

void SocketState::Rearm() {
    if (!watched_ || waiter_ >= 0 || owner_) return;
    // Watching for less than armed costs a wake-up at most; watching for
    // more is what a change may need. What is the case already is reported
    // to the watcher as the descriptor is armed.
    std::uint32_t interest = Interest();
    if ((interest & ~armed_) == 0) return;
    armed_ = interest;
    Poller::Instance().Arm(fd_, interest);
}

void SocketState::Nudge() {
    if (waiter_ < 0 || waiterThread_ == std::this_thread::get_id()) return;
    const std::uint64_t one = 1;
    while (::write(waiter_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
