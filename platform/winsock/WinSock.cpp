/*
 * Carries out the Winsock calls on POSIX sockets, turning each system error into the socket
 * library's own code for the calling thread. A SOCKET is taken as a descriptor plus one, and a
 * process-wide table leads from it to a shared SocketState, created by socket or accept and taken
 * out by closesocket. The calls tell that state what they did (role changes, receives, short
 * sends, accepts), which keeps its notifications going. Socket calls are refused until WSAStartup
 * has raised a shared count above what WSACleanup has taken back.
 */
#include "platform/winsock/WinSock.h"

// The socket library's option names, read before the system's headers make
// macros of them.
namespace {
// setsockopt compares its caller's arguments with these two copies. On Linux the system's macros
// of the same names have other values, so using the names further down would compare with the
// wrong numbers.
constexpr int kLibrarySolSocket = win::SOL_SOCKET;
constexpr int kLibraryKeepAlive = win::SO_KEEPALIVE;
}  // namespace

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "locks/Mutex.h"
#include "locks/MutexLock.h"
#include "platform/win32/Interception.h"

#include "KernelObject.h"
#include "LastError.h"
#include "SocketErrors.h"
#include "SelectedEvents.h"
#include "SocketState.h"

// glibc may make these macros; here they are the socket library's functions.
#undef htons
#undef ntohs

namespace win {
namespace {

using platform::SocketState;
using platform::WsaErrorOf;
using platform::Call;

// Both the least address length a caller may pass and the length accept reports back.
constexpr int kAddressSize = 16;
constexpr int kInvalidHandle = 6;  // the system's code for a handle that is not open
constexpr std::chrono::seconds kConnectTimeout{20};

// Kept per thread, so a failure on one thread does not replace the code another is about to read.
// Success does not clear it.
thread_local int lastError = 0;
// Successful WSAStartup calls not yet matched by a WSACleanup.
std::atomic<int> startups{0};

thread_local bool lastTextWasNoAddress = false;  // the thread's last inet_addr

// Records the code for WSAGetLastError and, with a readable reason, for the platform's last error.
// It returns SOCKET_ERROR so that callers can fail in one statement; those with another return
// type put their own value after a comma.
int Fail(int code, std::string reason = {}) {
    lastError = code;
    platform::SetLastError(static_cast<DWORD>(code), reason.empty() ? platform::ReasonOf(code) : std::move(reason));
    return SOCKET_ERROR;
}

// Must directly follow the failed system call, because any call in between may change errno. It is
// copied first here for the same reason.
int FailWithErrno() {
    int error = errno;
    return Fail(WsaErrorOf(error), platform::SystemReason(error));
}

// True when an installed interceptor wants this call to fail with `code`.
bool Fails(Call call, int& code) {
    // An interceptor may ask for a failure without naming a code. A default then replaces the 0,
    // which WSAStartup would otherwise return as success.
    auto* interceptor = platform::CurrentInterceptor();
    if (!interceptor || !interceptor->Fails(call, code)) return false;
    if (code == 0) code = call == Call::WSAStartup ? WSASYSNOTREADY : WSAENETDOWN;
    return true;
}

// Every send goes out at once as its own segment. The chat protocol has no
// framing and its sends are small: held back behind a delayed
// acknowledgement, they would stall for tens of milliseconds and run
// together into one receive.
void SendAtOnce(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The sockets of this process by descriptor. Never destroyed: detached
// threads may still call in while the process ends.
struct SocketTable {
    // Held only while a slot is read or changed, never during a socket call, so a blocking recv
    // does not stop other threads from finding their sockets.
    locks::Mutex mutex;
    // Indexed by descriptor; an empty pointer marks a number that is not one of our sockets.
    std::vector<std::shared_ptr<SocketState>> byFd GUARDED_BY(mutex);
};

SocketTable& Table() {
    static SocketTable& table = *new SocketTable;
    return table;
}

// Handle 1 is descriptor 0 and handle 6 is descriptor 5, so 0 is never a valid handle.
// INVALID_SOCKET minus one is still far above INT_MAX and gives -1, as does any other value that
// no descriptor can have.
int FdOf(SOCKET s) { return s == 0 || s - 1 > SOCKET(INT_MAX) ? -1 : static_cast<int>(s - 1); }

// Returns a shared copy, so the state outlives a closesocket on another thread for as long as the
// caller holds it. The result is null for a handle never added or already removed.
std::shared_ptr<SocketState> Find(SOCKET s) {
    int fd = FdOf(s);
    SocketTable& table = Table();
    locks::MutexLock lock(table.mutex);
    if (fd < 0 || static_cast<std::size_t>(fd) >= table.byFd.size()) return nullptr;
    return table.byFd[fd];
}

std::shared_ptr<SocketState> Add(int fd, SocketState::Role role) {
    auto state = std::make_shared<SocketState>(fd, role);
    SocketTable& table = Table();
    locks::MutexLock lock(table.mutex);
    // Adding descriptor 7 to a table of three grows it to eight, with slots 3 to 6 left empty. The
    // table does not shrink; a reused descriptor takes over its old slot.
    if (table.byFd.size() <= static_cast<std::size_t>(fd)) table.byFd.resize(fd + 1);
    table.byFd[fd] = state;
    return state;
}

std::shared_ptr<SocketState> Remove(SOCKET s) {
    int fd = FdOf(s);
    SocketTable& table = Table();
    locks::MutexLock lock(table.mutex);
    if (fd < 0 || static_cast<std::size_t>(fd) >= table.byFd.size()) return nullptr;
    // Moving the pointer out empties the slot under the lock, so of two threads closing the same
    // handle only one receives the state.
    return std::move(table.byFd[fd]);
}

// The checks every socket call starts with: the library is started, no
// failure is asked for, and the socket is one of ours.
std::shared_ptr<SocketState> Enter(SOCKET s, Call call) {
    int code = 0;
    // The order decides which error wins: a library not started comes before a requested failure,
    // and that before an unknown socket. A null result means the error is already recorded, so
    // callers just return.
    if (startups.load() <= 0) {
        Fail(WSANOTINITIALISED);
    } else if (Fails(call, code)) {
        Fail(code);
    } else if (auto state = Find(s)) {
        return state;
    } else {
        Fail(WSAENOTSOCK);
    }
    return nullptr;
}

// Translates the library's address layout into the system's. Port and address are in network order
// on both sides and are copied unchanged. On false the error is already recorded.
bool ReadAddress(const sockaddr* name, int length, ::sockaddr_in& out) {
    if (!name || length < kAddressSize) return Fail(WSAEFAULT), false;
    sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT), false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

// Waits up to the time the original platform gives a connection attempt.
int ConnectWithin(int fd, const ::sockaddr_in& address) {
    // A blocking connect could not be limited to our own timeout, so the descriptor is made
    // non-blocking for the attempt and gets its old flags back at the end. Returns 0 or an errno
    // value, not a WSA code.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
    int error = result == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        // The deadline is fixed once, so a signal that interrupts poll does not restart the wait:
        // after 5 seconds, the next round waits 15000 ms.
        auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because poll takes a negative timeout as waiting for ever.
            ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            // Give up the attempt, so the socket does not connect later on its own.
            ::sockaddr unspecified{};
            unspecified.sa_family = AF_UNSPEC;
            ::connect(fd, &unspecified, sizeof unspecified);
            error = ETIMEDOUT;
        } else {
            // poll also reports a failed attempt as ready. SO_ERROR tells the two apart: 0 when
            // connected, otherwise the errno value of the failure.
            socklen_t size = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
    }
    fcntl(fd, F_SETFL, flags);
    return error;
}

}  // namespace

// Failures are returned as the code itself, not as SOCKET_ERROR. The count rises only at the end,
// so a failed start must not be paired with a WSACleanup.
int WSAStartup(WORD versionRequested, WSADATA* data) {
    int code = 0;
    if (Fails(Call::WSAStartup, code)) return Fail(code), code;
    if (!data) return WSAEFAULT;
    const WORD highest = MAKEWORD(2, 2);
    if (LOBYTE(versionRequested) == 0) return WSAVERNOTSUPPORTED;
    // The major version is in the low byte. A request for 1.1 or 2.2 is granted as it stands,
    // while 2.3 and 3.0 are brought down to 2.2.
    WORD granted = LOBYTE(versionRequested) > 2 || (LOBYTE(versionRequested) == 2 && HIBYTE(versionRequested) > 2)
                       ? highest
                       : versionRequested;
    WORD reported = 0;
    if (auto* interceptor = platform::CurrentInterceptor(); interceptor && interceptor->ReportsVersion(reported))
        granted = reported;
    // A different version is still a success, and the caller has to compare wVersion. The note
    // goes to the platform's last error only; lastError stays as it was.
    if (granted != versionRequested)
        platform::SetLastError(WSAVERNOTSUPPORTED, "version " + std::to_string(LOBYTE(granted)) + "." +
                                                       std::to_string(HIBYTE(granted)) + " granted");

    *data = {};
    data->wVersion = granted;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "Windows Sockets stand-in over POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    ++startups;
    return 0;
}

int WSACleanup() {
    // Checks and decrements as one step, so the count cannot fall below zero. With a count of 1
    // and two threads here, one exchange succeeds; the other reloads 0 and fails. Open sockets
    // stay in the table, but calls on them are refused once the count is 0.
    int count = startups.load();
    do {
        if (count <= 0) return Fail(WSANOTINITIALISED);
    } while (!startups.compare_exchange_weak(count, count - 1));
    return 0;
}

int WSAGetLastError() { return lastError; }

SOCKET socket(int af, int type, int protocol) {
    int code = 0;
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
    if (Fails(Call::Socket, code)) return Fail(code), INVALID_SOCKET;
    if (af != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
    // The close-on-exec flag is set with the creation, so a program started by another thread at
    // that moment cannot inherit the descriptor.
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return FailWithErrno(), INVALID_SOCKET;
    // The option belongs to TCP, so only stream sockets get it.
    if (type == SOCK_STREAM) SendAtOnce(fd);
    return Add(fd, SocketState::Role::Unconnected)->socket();
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    auto state = Enter(s, Call::Bind);
    if (!state) return SOCKET_ERROR;
    ::sockaddr_in address;
    if (!ReadAddress(name, nameLength, address)) return SOCKET_ERROR;
    // A restarted server may take its port while old connections still
    // close; a port that someone listens on stays refused.
    int on = 1;
    ::setsockopt(state->fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(state->fd(), reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0)
        return FailWithErrno();
    return 0;
}

int listen(SOCKET s, int backlog) {
    auto state = Enter(s, Call::Listen);
    if (!state) return SOCKET_ERROR;
    if (::listen(state->fd(), backlog) != 0) return FailWithErrno();
    // Set after the system call has succeeded, so a refused listen leaves the role unchanged.
    state->SetRole(SocketState::Role::Listening);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    int code = 0;
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
    // Enter is not used here, because it returns no state when a failure is asked for, and the
    // listener is needed at the end even then.
    auto listener = Find(s);
    if (!listener) return Fail(WSAENOTSOCK), INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    if (Fails(Call::Accept, code)) {
        Fail(code);
    } else if (address && (!addressLength || *addressLength < kAddressSize)) {
        // Checked before accept4, so a bad buffer does not cost a waiting connection.
        Fail(WSAEFAULT);
    } else {
        ::sockaddr_in peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(listener->fd(), reinterpret_cast<::sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0) {
            FailWithErrno();
        } else {
            SendAtOnce(fd);
            auto state = Add(fd, SocketState::Role::Connected);
            accepted = state->socket();
            // Like its listener, but with no notifications of its own.
            if (listener->nonBlocking()) state->MakeNonBlocking();
            if (address) {
                sockaddr_in out{};
                out.sin_family = AF_INET;
                out.sin_port = peer.sin_port;
                out.sin_addr.s_addr = peer.sin_addr.s_addr;
                std::memcpy(address, &out, sizeof out);
                *addressLength = kAddressSize;
            }
        }
    }
    // Reached after failures too. Calling accept is what re-enables FD_ACCEPT, so returning early
    // would leave the listener without further notices.
    listener->Accepted();
    return accepted;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    auto state = Enter(s, Call::Connect);
    if (!state) return SOCKET_ERROR;
    ::sockaddr_in address;
    if (!ReadAddress(name, nameLength, address)) return SOCKET_ERROR;
    // What inet_addr made of a text that is no address: a truthful reason.
    if (address.sin_addr.s_addr == INADDR_NONE && lastTextWasNoAddress)
        return Fail(WSAEADDRNOTAVAIL, "not an IPv4 address");
    // A non-blocking socket does not wait here. An attempt still under way marks the state as
    // Connecting and returns SOCKET_ERROR, so that result alone does not mean the connection
    // failed.
    if (state->nonBlocking()) {
        if (::connect(state->fd(), reinterpret_cast<const ::sockaddr*>(&address), sizeof address) == 0) {
            state->SetRole(SocketState::Role::Connected);
            return 0;
        }
        if (errno == EINPROGRESS) state->SetRole(SocketState::Role::Connecting);
        return FailWithErrno();
    }
    // Uses the returned value, since restoring the flags may have changed errno.
    if (int error = ConnectWithin(state->fd(), address)) return Fail(WsaErrorOf(error));
    state->SetRole(SocketState::Role::Connected);
    return 0;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED);
    // Converted to size_t, a negative length would become an enormous one.
    if (length < 0) return Fail(WSAEFAULT);
    auto state = Find(s);
    if (!state) return Fail(WSAENOTSOCK);
    int result = static_cast<int>(::recv(state->fd(), buffer, static_cast<std::size_t>(length), flags));
    if (result < 0) FailWithErrno();
    // Told about every outcome, including 0 for the end of the stream and a failure, because recv
    // re-enables FD_READ. The error is recorded first, while errno is still that of the receive.
    state->Received(result, length);
    return result;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED);
    if (length < 0) return Fail(WSAEFAULT);
    // Goes straight to the descriptor, so a send that takes everything needs no table lock. The
    // state is looked up only when a send falls short.
    int fd = FdOf(s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    // MSG_NOSIGNAL: a peer that has gone makes this call fail, never ends the process.
    int result = static_cast<int>(::send(fd, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL));
    // Saved at once, because the lookup and the notice below may change errno.
    int error = result < 0 ? errno : 0;
    // With length 1000, a result of 600 or a failure with EAGAIN counts as short and lets FD_WRITE
    // come again. A broken connection also gives -1 but does not count, as no room will follow.
    if (result < length && (result >= 0 || error == EAGAIN)) {
        if (auto state = Find(s)) state->SendFellShort();
    }
    if (result < 0) return Fail(WsaErrorOf(error));
    return result;
}

int shutdown(SOCKET s, int how) {
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED);
    auto state = Find(s);
    if (!state) return Fail(WSAENOTSOCK);
    // Indexed by SD_RECEIVE, SD_SEND and SD_BOTH (0 to 2), so the range check has to come before
    // the lookup.
    static constexpr int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    if (::shutdown(state->fd(), kHow[how]) != 0) return FailWithErrno();
    return 0;
}

int closesocket(SOCKET s) {
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED);
    // The slot is emptied before the descriptor is closed. In the other order, another thread
    // could be given the same number by the system and have its new socket removed here.
    auto state = Remove(s);
    if (!state) return Fail(WSAENOTSOCK);
    // Runs while the descriptor still belongs to this socket, not to a later one with the same
    // number.
    state->Close();
    ::close(state->fd());
    return 0;
}

namespace {
std::atomic<int> keepAliveIdle{KeepAliveTiming{}.idleSeconds};
std::atomic<int> keepAliveInterval{KeepAliveTiming{}.intervalSeconds};
std::atomic<int> keepAliveProbes{KeepAliveTiming{}.probes};
}  // namespace

// Affects later setsockopt calls only; sockets already switched on keep their timing.
void SetKeepAliveTiming(const KeepAliveTiming& timing) {
    keepAliveIdle = timing.idleSeconds;
    keepAliveInterval = timing.intervalSeconds;
    keepAliveProbes = timing.probes;
}

// Keepalive alone notices a vanished peer only while nothing is in flight:
// Linux sends no probe while data waits for its acknowledgement, and
// retransmits that data for about a quarter of an hour. The same limit on
// unacknowledged data ends a busy connection after as long as the probes
// take on a silent one: two minutes with the original platform's timing.
int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength) {
    if (startups.load() <= 0) return Fail(WSANOTINITIALISED);
    auto state = Find(s);
    if (!state) return Fail(WSAENOTSOCK);
    if (level != kLibrarySolSocket || optionName != kLibraryKeepAlive) return Fail(WSAENOPROTOOPT);
    if (!optionValue || optionLength < 1) return Fail(WSAEFAULT);
    int on = 0;
    // The value may be as short as one byte. At most the size of an int is copied over a zeroed
    // int, so any nonzero byte copied means on.
    std::memcpy(&on, optionValue, std::min<std::size_t>(sizeof on, static_cast<std::size_t>(optionLength)));
    on = on != 0;
    int fd = state->fd();
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return FailWithErrno();
    // Read once, so the probes and the limit below are worked out from the same numbers.
    const int idle = keepAliveIdle, interval = keepAliveInterval, probes = keepAliveProbes;
    // In milliseconds: 60 + 10 x 6 gives 120 s, hence 120000. Switching off passes 0, which
    // returns the socket to the system's default and clears an earlier limit.
    const unsigned userTimeout = on ? static_cast<unsigned>(idle + interval * probes) * 1000u : 0u;
    if (on) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    return 0;
}

u_short htons(u_short hostShort) { return ::htons(hostShort); }
u_short ntohs(u_short netShort) { return ::ntohs(netShort); }

namespace {

u_long DottedDecimal(const char* text) {
    // Four decimal numbers of 0..255 with dots between, leading zeros read as
    // decimal ("192.168.001.010" is what its typist means); host names are not looked up.
    if (!text) return INADDR_NONE;
    std::uint32_t address = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return INADDR_NONE;
        if (*p < '0' || *p > '9') return INADDR_NONE;
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Three digits at most keeps the value below 1000, so it cannot overflow, and "0001"
            // is refused although its value would fit.
            if (++digits > 3) return INADDR_NONE;
            value = value * 10 + static_cast<unsigned>(*p - '0');
        }
        if (value > 255) return INADDR_NONE;
        address = address << 8 | value;
    }
    // Anything after the fourth number, even a blank, makes the text no address.
    if (*p != '\0') return INADDR_NONE;
    return ::htonl(address);
}

}  // namespace

u_long inet_addr(const char* text) {
    u_long address = DottedDecimal(text);
    lastTextWasNoAddress = address == INADDR_NONE && (text == nullptr || std::strcmp(text, "255.255.255.255") != 0);
    return address;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    auto state = Enter(s, Call::AsyncSelect);
    if (!state) return SOCKET_ERROR;
    state->SelectWindow(window, message, events);
    return 0;
}

WSAEVENT WSACreateEvent() {
    int code = 0;
    // Only a requested failure is checked; an event can be created before WSAStartup.
    if (Fails(Call::CreateEvent, code)) return Fail(code), WSA_INVALID_EVENT;
    return KernelObject::Open(new KernelObject(KernelObject::Kind::Event));
}

int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents) {
    auto state = Enter(s, Call::EventSelect);
    if (!state) return SOCKET_ERROR;
    KernelObject* object = KernelObject::Acquire(event, KernelObject::Kind::Event);
    if (!object) return Fail(WSAEINVAL);
    state->SelectEvent(object, networkEvents);
    // Lets the wait, set and close calls find the socket from the event alone.
    platform::SelectedEvents::Selected(object, state);
    object->Release();
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL) {
    // The upper limit is also the size of the array below, so it must be checked before the array
    // is filled.
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || !events) return Fail(WSAEINVAL), WSA_WAIT_FAILED;
    KernelObject* objects[WSA_MAXIMUM_WAIT_EVENTS];
    for (DWORD i = 0; i < count; ++i) {
        // The references are held until the wait is over, so closing a handle meanwhile does not
        // take the object away. If the third handle is bad, the first two references are given
        // back before failing.
        objects[i] = KernelObject::Acquire(events[i], KernelObject::Kind::Event);
        if (!objects[i]) {
            while (i > 0) objects[--i]->Release();
            return Fail(kInvalidHandle), WSA_WAIT_FAILED;
        }
    }
    // One event of one socket: this thread watches the socket itself.
    std::optional<DWORD> direct;
    if (count == 1)
        if (auto socket = platform::SelectedEvents::SocketOf(objects[0]))
            direct = socket->WaitDirectly(objects[0], timeout);
    // This thread will now sleep on the event objects and not watch the sockets, so their states
    // are told before the wait starts.
    if (!direct)
        for (DWORD i = 0; i < count; ++i)
            if (auto socket = platform::SelectedEvents::SocketOf(objects[i])) socket->Disown();
    DWORD result = direct ? *direct : KernelObject::Wait(objects, count, waitAll != FALSE, timeout);
    for (DWORD i = 0; i < count; ++i) objects[i]->Release();
    return result;
}

// Runs one action on the event while holding a reference to it. WSASetEvent does without this
// helper because it also has to reach the socket.
static BOOL WithEvent(WSAEVENT event, void (KernelObject::*action)()) {
    KernelObject* object = KernelObject::Acquire(event, KernelObject::Kind::Event);
    if (!object) return Fail(kInvalidHandle), FALSE;
    (object->*action)();
    object->Release();
    return TRUE;
}

BOOL WSASetEvent(WSAEVENT event) {
    KernelObject* object = KernelObject::Acquire(event, KernelObject::Kind::Event);
    if (!object) return Fail(kInvalidHandle), FALSE;
    object->Set();
    // A thread in WaitDirectly watches the socket, not the event object, so the socket has to hear
    // of the change as well.
    if (auto socket = platform::SelectedEvents::SocketOf(object)) socket->EventSet();
    object->Release();
    return TRUE;
}
BOOL WSAResetEvent(WSAEVENT event) { return WithEvent(event, &KernelObject::Reset); }

BOOL WSACloseEvent(WSAEVENT event) {
    // Done first, while the handle still names the event.
    platform::SelectedEvents::Closed(event);
    if (!KernelObject::Close(event, KernelObject::Kind::Event)) return Fail(kInvalidHandle), FALSE;
    return TRUE;
}

}  // namespace win
