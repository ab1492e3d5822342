// The baseline a server's relay is measured against: nothing but the relay.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bench/BareRelay.h"
#include "bench/Listener.h"

namespace bench {

// Epoll is level-triggered here, so one recv per ready connection is enough: bytes left over are
// reported again by the next wait.
bool RunBareRelay(unsigned short port, const std::atomic<bool>& stop) {
    int listener = ListenOn(port, SOCK_NONBLOCK);
    if (listener < 0) return false;
    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);

    std::vector<int> connections;
    static char buffer[65000];
    epoll_event ready[64];
    while (!stop) {
        // The timeout lets an idle relay notice `stop` within about 100 ms. A wait that fails
        // returns -1, which skips the loop below and tests `stop` again.
        int count = ::epoll_wait(epoll, ready, 64, 100);
        for (int i = 0; i < count; ++i) {
            int fd = ready[i].data.fd;
            if (fd == listener) {
                int client;
                // Takes every waiting client until accept4 fails. This needs the listener to be
                // non-blocking, or the last call would hold up the relay.
                while ((client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    // Each message leaves at once: a small send must not wait for the
                    // acknowledgement of the one before.
                    int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    event.data.fd = client;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, client, &event);
                    connections.push_back(client);
                }
                continue;
            }
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                // The descriptor's number may be given to the next client, so it must leave the
                // list when it is closed.
                std::erase(connections, fd);
                continue;
            }
            // The sender is in the list too and gets its own copy. MSG_NOSIGNAL keeps a departed
            // client from ending the process with SIGPIPE, and MSG_DONTWAIT keeps a full one from
            // blocking the loop.
            if (got >= 6 && std::memcmp(buffer, "DATAG ", 6) == 0)
                for (int to : connections) ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    for (int fd : connections) ::close(fd);
    ::close(epoll);
    ::close(listener);
    return true;
}

}  // namespace bench
