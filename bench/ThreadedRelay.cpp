/*
 * Accepts clients on the calling thread and gives each a thread that repeats what it receives to
 * the whole table of connections, its sender included. The threads share one buffer and one table;
 * where both locks are held, the request lock is taken first.
 */
#include "bench/ThreadedRelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/Listener.h"
#include "protocol/ChatMessage.h"

namespace bench {
namespace {

// How often a waiting thread looks at `stop`.
constexpr int kStopCheck = 100;  // ms

struct Relay {
    const std::atomic<bool>& stop;
    std::mutex requestLock;  // one request at a time; guards `buffer`
    std::mutex tableLock;    // guards `connections`
    std::vector<int> connections;
    char buffer[chat::kClientReceiveSize];

    void Serve(int fd) {
        pollfd wait{fd, POLLIN, 0};
        while (!stop) {
            if (::poll(&wait, 1, kStopCheck) <= 0) continue;
            std::lock_guard request(requestLock);
            // The wait happens in poll, outside the lock; a receive that blocked here would hold
            // up every other client.
            ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) break;
            // The length is tested first because the buffer keeps earlier bytes: a 4-byte "DATA"
            // could otherwise match through leftovers.
            if (got < 6 || std::memcmp(buffer, "DATAG ", 6) != 0) continue;
            std::lock_guard table(tableLock);
            for (int to : connections)
                ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // Erasing and closing under one lock keeps senders from using a closed descriptor or one
        // already reused.
        std::lock_guard table(tableLock);
        std::erase(connections, fd);
        ::close(fd);
    }
};

}  // namespace

bool RunThreadedRelay(unsigned short port, const std::atomic<bool>& stop) {
    int listener = ListenOn(port, 0);
    if (listener < 0) return false;
    Relay relay{stop, {}, {}, {}, {}};
    std::vector<std::thread> threads;
    pollfd pending{listener, POLLIN, 0};
    while (!stop) {
        if (::poll(&pending, 1, kStopCheck) <= 0) continue;
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each message leaves at once, as Halvern's do.
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            // Added before its thread starts, so that Serve's erase finds it.
            std::lock_guard table(relay.tableLock);
            relay.connections.push_back(client);
        }
        threads.emplace_back([&relay, client] { relay.Serve(client); });
    }
    // The threads refer to the local `relay`, so they must end before it does.
    for (std::thread& thread : threads) thread.join();
    ::close(listener);
    return true;
}

}  // namespace bench
