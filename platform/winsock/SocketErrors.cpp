#include "SocketErrors.h"

#include <cerrno>

#include "platform/winsock/WinSock.h"

namespace platform {

int WsaErrorOf(int posixError) {
    switch (posixError) {
        case EINTR: return win::WSAEINTR;
        case EBADF: return win::WSAENOTSOCK;
        case EACCES: return win::WSAEACCES;
        case EPERM: return win::WSAEACCES;
        case EFAULT: return win::WSAEFAULT;
        case EINVAL: return win::WSAEINVAL;
        case EMFILE: return win::WSAEMFILE;
        case ENFILE: return win::WSAEMFILE;
        case EAGAIN: return win::WSAEWOULDBLOCK;
        case EINPROGRESS: return win::WSAEWOULDBLOCK;  // a non-blocking connect under way
        case EALREADY: return win::WSAEALREADY;
        case ENOTSOCK: return win::WSAENOTSOCK;
        case EMSGSIZE: return win::WSAEMSGSIZE;
        case EPROTONOSUPPORT: return win::WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return win::WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return win::WSAEAFNOSUPPORT;
        case EADDRINUSE: return win::WSAEADDRINUSE;
        case EADDRNOTAVAIL: return win::WSAEADDRNOTAVAIL;
        case ENETDOWN: return win::WSAENETDOWN;
        case ENETUNREACH: return win::WSAENETUNREACH;
        case ENETRESET: return win::WSAENETRESET;
        case ECONNABORTED: return win::WSAECONNABORTED;
        case ECONNRESET: return win::WSAECONNRESET;
        case EPIPE: return win::WSAECONNRESET;  // the peer has gone
        case ENOBUFS: return win::WSAENOBUFS;
        case ENOMEM: return win::WSAENOBUFS;
        case EISCONN: return win::WSAEISCONN;
        case ENOTCONN: return win::WSAENOTCONN;
        case ESHUTDOWN: return win::WSAESHUTDOWN;
        case ETIMEDOUT: return win::WSAETIMEDOUT;
        case ECONNREFUSED: return win::WSAECONNREFUSED;
        case EHOSTUNREACH: return win::WSAEHOSTUNREACH;
        case EHOSTDOWN: return win::WSAEHOSTUNREACH;
        default: return win::WSAEINVAL;
    }
}

}  // namespace platform
