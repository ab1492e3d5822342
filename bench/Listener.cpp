/*
 * Opens the listening TCP socket, closing it again if bind or listen fails.
 */
#include "bench/Listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

int ListenOn(unsigned short port, int type_flags) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | type_flags, 0);
    if (listener < 0) return -1;
    int on = 1;
    // Servers follow one another on the same port. Without this, bind could fail while connections
    // of the one before are in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

}  // namespace bench
