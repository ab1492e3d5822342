// Loopback peers for tests: plain POSIX sockets, independent of the socket
// stand-in. Waiting calls keep the main thread's event loop running, so the
// program under test goes on handling its messages meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <ostream>
#include <cerrno>
#include <utility>

#include "testing/Loopback.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

namespace platform::testing {
namespace {

using loopback::Clock;

// Before an application object exists there is no loop to run, so the answer is false and WaitFor
// simply blocks.
bool OnMainThreadWithEventLoop() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Waits until `events` are ready on fd or the deadline passes; false on time-out.
// On the main thread the event loop runs in small slices meanwhile.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    const bool pump = OnMainThreadWithEventLoop();
    for (;;) {
        if (pump) QCoreApplication::processEvents();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // While pumping, a poll lasts at most 5 ms, so that events are handled in between: 12 ms
        // left gives waits of about 5, 5 and 2. Elsewhere one poll takes all the time left. A
        // passed deadline becomes 0, since poll would take a negative time as endless.
        int slice = static_cast<int>(std::max<long long>(0, pump ? std::min<long long>(left, 5) : left));
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, slice);
        // An error or hang-up also counts as ready, even when not asked for; the caller learns
        // which from its next call on the socket.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        // Tested after the poll, so even a deadline already passed gets one look at the
        // descriptor.
        if (left <= 0) return false;
    }
}

}  // namespace

Peer::~Peer() { Close(); }

std::unique_ptr<Peer> Peer::Connect(unsigned short port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int error = 0;
        int fd = loopback::Connect(port, deadline, WaitFor, error);
        if (fd >= 0) {
            // loopback::Connect leaves the socket non-blocking. Send relies on a blocking one to
            // get all its bytes out in one call; the receiving methods pass MSG_DONTWAIT
            // themselves.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return std::unique_ptr<Peer>(new Peer(fd));
        }
        // Nobody listens yet: the server under test may still be starting.
        if (error != ECONNREFUSED || Clock::now() >= deadline) return nullptr;
        // poll ignores a negative descriptor, so this is a pause of up to 20 ms that keeps the
        // event loop running, which a server on the main thread needs in order to start.
        WaitFor(-1, 0, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    }
}

bool Peer::Send(std::string_view bytes) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a write to a gone connection into an error result; without it SIGPIPE
    // would end the test program.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size());
}

std::string Peer::ReceiveOnce(std::chrono::milliseconds timeout) {
    // Bytes left over from ReceiveBytes come first and alone, without touching the socket, so the
    // stream keeps its order.
    if (!pending_.empty()) return std::exchange(pending_, {});
    if (fd_ < 0 || !WaitFor(fd_, POLLIN, Clock::now() + timeout)) return {};
    char buffer[65536];
    // Readiness is only a hint; MSG_DONTWAIT keeps a false one from blocking past the time limit
    // on this blocking socket.
    ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

std::string Peer::ReceiveUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string all = std::exchange(pending_, {});
    // The condition is asked before each wait, so left-over bytes that already satisfy it return
    // at once. On time-out or end of stream the loop stops too, and the caller must check what it
    // got.
    while (fd_ >= 0 && !done(all) && WaitFor(fd_, POLLIN, deadline)) {
        char buffer[65536];
        ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is the orderly end and a hard error ends the stream as well; EAGAIN and EINTR only
        // mean trying again.
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (received > 0) all.append(buffer, static_cast<std::size_t>(received));
    }
    return all;
}

std::string Peer::ReceiveBytes(std::size_t size, std::chrono::milliseconds timeout) {
    std::string all = ReceiveUntil([&](const std::string& s) { return s.size() >= size; }, timeout);
    // The stream may hold more than asked: keep the rest for the next call.
    if (all.size() > size) {
        // With size 4 and 10 bytes read, 4 are returned and 6 kept. Nothing is overwritten here,
        // since ReceiveUntil has already emptied pending_ into its result.
        pending_ = all.substr(size);
        all.resize(size);
    }
    return all;
}

std::string Peer::Drain(std::chrono::milliseconds duration) {
    // The condition never holds, so this takes the full duration unless the stream ends first.
    return ReceiveUntil([](const std::string&) { return false; }, duration);
}

bool Peer::WaitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fd_ >= 0 && WaitFor(fd_, POLLIN, deadline)) {
        char buffer[65536];
        // Data that arrives before the end is read and dropped, since the end shows only behind
        // it; later calls will not see those bytes.
        ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

StreamEnd Peer::ReceiveToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    StreamEnd end{std::exchange(pending_, {})};
    while (fd_ >= 0 && WaitFor(fd_, POLLIN, deadline)) {
        char buffer[65536];
        ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0) {
            end.bytes.append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0) {
            // Without an end within the time, how keeps its default, Open.
            end.how = StreamEnd::How::Orderly;
            break;
        } else if (errno != EAGAIN && errno != EINTR) {
            // Whatever error recv reports, other than the two that call for a retry, counts as a
            // reset.
            end.how = StreamEnd::How::Reset;
            break;
        }
    }
    return end;
}

void PrintTo(const StreamEnd& end, std::ostream* out) {
    // Indexed by StreamEnd::How, so the order must follow that enum.
    static constexpr const char* kHow[] = {"still open", "orderly end", "reset"};
    *out << '"' << cp1251::ToUtf8(end.bytes) << "\", then " << kHow[static_cast<int>(end.how)];
}

void Peer::Close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    // Unread data would turn the close into a reset.
    char buffer[65536];
    // Takes only what has already arrived; it does not wait for more.
    while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(fd_);
    // Makes a second Close, and the one in the destructor, do nothing. Bytes in pending_ survive
    // and can still be received.
    fd_ = -1;
}

void Peer::Reset() {
    if (fd_ < 0) return;
    // No shutdown or draining as in Close: the reset is what is wanted.
    loopback::ResetAndClose(fd_);
    fd_ = -1;
}

void Peer::ShrinkReceiveBuffer() {
    // The kernel treats this as a request and applies its own minimum.
    int size = 1024;
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Listener> Listener::Listen(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    int on = 1;
    // Lets a test bind a port again while earlier connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback::Address(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Listener>(new Listener(fd));
}

std::unique_ptr<Peer> Listener::Accept(std::chrono::milliseconds timeout) {
    if (!WaitFor(fd_, POLLIN, std::chrono::steady_clock::now() + timeout)) return nullptr;
    // The flags apply to the accepted socket, not to the listener. Non-blocking is taken off again
    // below, so that accepted and connected peers behave alike.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<Peer>(new Peer(fd));
}

namespace {

// `name` is getsockname for the near end or getpeername for the far one. The result is 0 when the
// call fails, as on a descriptor that is no socket, or when the address is not IPv4.
unsigned short PortOf(int fd, int (*name)(int, ::sockaddr*, socklen_t*)) {
    ::sockaddr_in address{};
    socklen_t size = sizeof address;
    if (name(fd, reinterpret_cast<::sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

unsigned short Peer::LocalPort() const { return PortOf(fd_, ::getsockname); }

int Peer::OtherEndInProcess() const {
    const unsigned short local = PortOf(fd_, ::getsockname), remote = PortOf(fd_, ::getpeername);
    // The other end of a loopback connection has the same two ports swapped: if this peer is 50000
    // talking to 5000, the match is the descriptor that is 5000 talking to 50000. Descriptors from
    // 4096 up are not searched.
    for (int fd = 0; fd < 4096; ++fd)
        if (fd != fd_ && PortOf(fd, ::getsockname) == remote && PortOf(fd, ::getpeername) == local) return fd;
    return -1;
}

}  // namespace platform::testing
