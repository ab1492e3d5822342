// Plain POSIX loopback sockets, shared by the in-process peers
// (testing/inprocess) and the load clients (testing/load): the connect with
// a time limit and the abortive close are written here once.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

namespace platform::testing::loopback {

using Clock = std::chrono::steady_clock;

inline sockaddr_in Address(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits until fd is ready for `events` or the deadline passes; false on time-out.
using Wait = std::function<bool(int fd, short events, Clock::time_point deadline)>;

inline bool PollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wanted{fd, events, 0};
        int ready = ::poll(&wanted, 1, static_cast<int>(std::max<long long>(0, left)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// One non-blocking connect to 127.0.0.1:port, waited for with `wait` until
// the deadline. The connected descriptor (still non-blocking), or -1 with
// the reason in `error` (ETIMEDOUT when the time ran out). A receive buffer
// size of 0 keeps the system's.
inline int Connect(unsigned short port, Clock::time_point deadline, const Wait& wait, int& error,
                   int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in address = Address(port);
    error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            if (wait(fd, POLLOUT, deadline)) {
                socklen_t size = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            } else {
                error = ETIMEDOUT;
            }
        }
    }
    if (error == 0) return fd;
    ::close(fd);
    return -1;
}

// Closes so that the other side sees a reset rather than an orderly end.
inline void ResetAndClose(int fd) {
    linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

}  // namespace platform::testing::loopback
