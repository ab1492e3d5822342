// The backlog a listening socket was given, read back from the kernel: for a
// listener, TCP_INFO reports it in tcpi_sacked.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

int ListenBacklog(unsigned short port) {
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        tcp_info info{};
        size = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
        return static_cast<int>(info.tcpi_sacked);
    }
    return -1;
}
