// The socket library, with the behaviour the programs rely on:
//
// - WSAStartup grants the version asked for; WSACleanup pairs with it.
// - Errors are reported per thread by WSAGetLastError with the socket
//   library's own numbers (WSAEWOULDBLOCK 10035, WSAECONNRESET 10054, ...).
// - WSAAsyncSelect(s, window, message, events) makes s non-blocking and posts
//   `message` to `window` (wParam = s, lParam = WSAMAKESELECTREPLY(event, error))
//   when an event of the mask occurs. Each event is reported once and then
//   re-enabled by the call that consumes it: FD_ACCEPT by accept, FD_READ by
//   recv (so a recv that leaves data unread brings a new FD_READ), FD_WRITE by
//   a send that could not take everything. FD_CLOSE is reported once. Calling
//   WSAAsyncSelect again re-enables all: a still pending connection is
//   reported at once. Message 0 swallows the events; an empty mask cancels.
// - WSAEventSelect(s, event, events): the same events set a manual-reset
//   event object instead, which wakes a thread in WSAWaitForMultipleEvents.
// - A send to a peer that has gone never ends the process; it fails with
//   WSAECONNRESET. A blocking connect to a host that does not answer gives up
//   after about 20 seconds (WSAETIMEDOUT).
// - setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, on) probes an idle connection:
//   after 60 s of silence, then every 10 s; after 6 probes unanswered the
//   connection counts as broken (recv and send fail, FD_CLOSE is reported).
//   Data sent and left unacknowledged for as long (120 s) breaks it too, so
//   a peer that vanishes is noticed within two minutes, busy or silent.
//   Other options fail with WSAENOPROTOOPT.
// - shutdown(s, SD_SEND) ends the stream to the peer in order: what was
//   sent still arrives, then the end of the stream.
// - Sockets are plain TCP over IPv4; bind lets a new listener take a port
//   whose earlier connections are still closing, but never a port another
//   socket listens on (WSAEADDRINUSE).
//
// One readiness watcher thread serves all notifications.
#pragma once

#include <cstdint>

#include "platform/win32/Win32.h"

namespace win {

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
// The system's socket header makes macros of these two names; where it comes
// first, they are hidden here.
#pragma push_macro("SOL_SOCKET")
#pragma push_macro("SO_KEEPALIVE")
#undef SOL_SOCKET
#undef SO_KEEPALIVE
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_KEEPALIVE = 0x0008;
#pragma pop_macro("SO_KEEPALIVE")
#pragma pop_macro("SOL_SOCKET")
// How shutdown ends a connection.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr u_long INADDR_ANY = 0x00000000;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFF;

struct in_addr {
    std::uint32_t s_addr;  // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

// Network events.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

constexpr LPARAM WSAMAKESELECTREPLY(long event, int error) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(error) << 16) | (static_cast<std::uint32_t>(event) & 0xFFFF));
}
constexpr long WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<long>(lParam & 0xFFFF); }
constexpr int WSAGETSELECTERROR(LPARAM lParam) { return static_cast<int>((lParam >> 16) & 0xFFFF); }

// Event objects.
using WSAEVENT = HANDLE;
inline const WSAEVENT WSA_INVALID_EVENT = nullptr;
inline constexpr DWORD WSA_INFINITE = INFINITE;
inline constexpr DWORD WSA_WAIT_EVENT_0 = 0;
inline constexpr DWORD WSA_WAIT_TIMEOUT = WAIT_TIMEOUT;
inline constexpr DWORD WSA_WAIT_FAILED = WAIT_FAILED;
inline constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;

// Error codes.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength);

// A setting of this layer, not of the socket library: the keepalive timing
// that SO_KEEPALIVE turns on, and with it the limit for unacknowledged data
// (idle + interval x probes). Read by each setsockopt; tests shorten it.
struct KeepAliveTiming {
    int idleSeconds = 60;
    int intervalSeconds = 10;
    int probes = 6;
};
void SetKeepAliveTiming(const KeepAliveTiming& timing);

// Writes one line to stdout and flushes it: the program's name, the port and
// every IPv4 address of this host, e.g.
// "Halvern: listening on port 5000 (127.0.0.1, 192.168.1.5)".
void ReportListening(u_short port);

u_short htons(u_short hostShort);
u_short ntohs(u_short netShort);
u_long inet_addr(const char* dottedDecimal);  // network byte order; INADDR_NONE if it is no address

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

WSAEVENT WSACreateEvent();
int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL alertable);
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
BOOL WSACloseEvent(WSAEVENT event);

}  // namespace win
