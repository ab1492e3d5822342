/*
 * Translates between errno values and socket library codes, and turns the codes into text. Several
 * errno values share one code, so the way back picks one errno for each code and its text may
 * differ from that of the original error. Both directions are fixed tables without state, callable
 * from any thread as far as the tables go.
 */
#include "SocketErrors.h"

#include <cerrno>

#include "platform/winsock/WinSock.h"

#include "LastError.h"

namespace platform {

// Call this for real failures only: 0 is not a case of its own and would come out as WSAEINVAL.
// SocketState therefore tests for 0 before it asks.
int WsaErrorOf(int posixError) {
    switch (posixError) {
        case EINTR: return win::WSAEINTR;
        // A closed or invalid descriptor is reported like one that is not a socket.
        case EBADF: return win::WSAENOTSOCK;
        case EACCES: return win::WSAEACCES;
        case EPERM: return win::WSAEACCES;
        case EFAULT: return win::WSAEFAULT;
        case EINVAL: return win::WSAEINVAL;
        case EMFILE: return win::WSAEMFILE;
        // The limit of the process and that of the whole system share one code.
        case ENFILE: return win::WSAEMFILE;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so a case for it would be a duplicate
        // label.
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
        // Lack of memory and lack of buffer space are not told apart.
        case ENOMEM: return win::WSAENOBUFS;
        case EISCONN: return win::WSAEISCONN;
        case ENOTCONN: return win::WSAENOTCONN;
        case ESHUTDOWN: return win::WSAESHUTDOWN;
        case ETIMEDOUT: return win::WSAETIMEDOUT;
        case ECONNREFUSED: return win::WSAECONNREFUSED;
        case EHOSTUNREACH: return win::WSAEHOSTUNREACH;
        // Shares its code with EHOSTUNREACH, so ReasonOf later gives that error's text.
        case EHOSTDOWN: return win::WSAEHOSTUNREACH;
        default: return win::WSAEINVAL;
    }
}

// Looks for an errno counterpart first, then for a fixed text, and last falls back to the bare
// number, so the result is never an empty string by way of the fallback. EPIPE, for example,
// becomes WSAECONNRESET and is then described with the text for ECONNRESET.
std::string ReasonOf(int wsaError) {
    // Of the errno values that give each code, the one whose text fits best.
    static constexpr int kErrnoOf[][2] = {
        {win::WSAEINTR, EINTR}, {win::WSAEACCES, EACCES}, {win::WSAEFAULT, EFAULT}, {win::WSAEINVAL, EINVAL},
        {win::WSAEMFILE, EMFILE}, {win::WSAEWOULDBLOCK, EAGAIN}, {win::WSAEALREADY, EALREADY},
        {win::WSAENOTSOCK, ENOTSOCK}, {win::WSAEMSGSIZE, EMSGSIZE}, {win::WSAENOPROTOOPT, ENOPROTOOPT},
        {win::WSAEPROTONOSUPPORT, EPROTONOSUPPORT}, {win::WSAEOPNOTSUPP, EOPNOTSUPP},
        {win::WSAEAFNOSUPPORT, EAFNOSUPPORT}, {win::WSAEADDRINUSE, EADDRINUSE},
        {win::WSAEADDRNOTAVAIL, EADDRNOTAVAIL}, {win::WSAENETDOWN, ENETDOWN}, {win::WSAENETUNREACH, ENETUNREACH},
        {win::WSAENETRESET, ENETRESET}, {win::WSAECONNABORTED, ECONNABORTED}, {win::WSAECONNRESET, ECONNRESET},
        {win::WSAENOBUFS, ENOBUFS}, {win::WSAEISCONN, EISCONN}, {win::WSAENOTCONN, ENOTCONN},
        {win::WSAESHUTDOWN, ESHUTDOWN}, {win::WSAETIMEDOUT, ETIMEDOUT}, {win::WSAECONNREFUSED, ECONNREFUSED},
        {win::WSAEHOSTUNREACH, EHOSTUNREACH},
    };
    // A linear search is enough for a table this short, and each code appears in it once.
    for (const auto& [code, error] : kErrnoOf)
        if (code == wsaError) return SystemReason(error);
    // These codes concern the library's own start-up and have no errno whose text would fit.
    switch (wsaError) {
        case win::WSASYSNOTREADY: return "network subsystem not ready";
        case win::WSAVERNOTSUPPORTED: return "version not supported";
        case win::WSANOTINITIALISED: return "socket library not started";
        // Keeps an unlisted code recognisable: 12345 gives "socket error 12345".
        default: return "socket error " + std::to_string(wsaError);
    }
}

}  // namespace platform
