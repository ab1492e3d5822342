/*
 * Gives a blocking connect and then sends and receives that return at once, with poll supplying
 * the waiting in SendAll and Receive. Both build on the single-step calls SendSome and
 * ReceiveAvailable. The descriptor is owned here and is -1 once closed or reset, which the other
 * methods test before they touch it.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "testing/Loopback.h"
#include "testing/load/LoadTesting.h"

namespace platform::testing {

using loopback::Clock;

// Never negative, because poll takes a negative time as "wait for ever". Past the deadline it
// gives 0, a mere look.
static int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

LoadSocket::~LoadSocket() { Close(); }

std::unique_ptr<LoadSocket> LoadSocket::Connect(unsigned short port, std::chrono::milliseconds timeout,
                                                int receiveBuffer) {
    int error = 0;
    int fd = loopback::Connect(port, Clock::now() + timeout, loopback::PollUntil, error, receiveBuffer);
    return fd >= 0 ? std::unique_ptr<LoadSocket>(new LoadSocket(fd)) : nullptr;
}

long LoadSocket::SendSome(std::string_view bytes) {
    if (fd_ < 0) return -1;
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<long>(sent);
    // A full send buffer or an interrupting signal counts as 0 bytes taken, so the caller tries
    // again later; other errors mean the connection is gone.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool LoadSocket::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        long sent = SendSome(bytes);
        if (sent < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        if (bytes.empty()) break;
        pollfd wanted{fd_, POLLOUT, 0};
        // An error on the socket also wakes poll; the next SendSome then returns -1 and ends the
        // loop.
        if (::poll(&wanted, 1, MillisecondsLeft(deadline)) <= 0) return false;
    }
    return true;
}

LoadSocket::Read LoadSocket::ReceiveAvailable(std::string& into, std::size_t limit) {
    if (fd_ < 0) return Read::Closed;
    char buffer[65536];
    std::size_t taken = 0;
    while (taken < limit) {
        std::size_t wanted = std::min(sizeof buffer, limit - taken);
        ssize_t got = ::recv(fd_, buffer, wanted, MSG_DONTWAIT);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            // A short read means the socket was drained: of 100000 waiting bytes the first pass
            // takes 65536, the second 34464 of the 65536 wanted, and a third recv is spared.
            if (static_cast<std::size_t>(got) < wanted) break;  // that was all for now
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return taken > 0 ? Read::Data : Read::Closed;  // the end shows again on the next call
    }
    return taken > 0 ? Read::Data : Read::Nothing;
}

LoadSocket::Read LoadSocket::Receive(std::string& into, std::chrono::milliseconds timeout) {
    Read read = ReceiveAvailable(into);
    if (read != Read::Nothing) return read;
    pollfd wanted{fd_, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(timeout.count())) <= 0) return Read::Nothing;
    return ReceiveAvailable(into);
}

void LoadSocket::NoDelay() {
    int on = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void LoadSocket::ShutdownSend() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void LoadSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LoadSocket::Reset() {
    if (fd_ < 0) return;
    loopback::ResetAndClose(fd_);
    fd_ = -1;
}

}  // namespace platform::testing
