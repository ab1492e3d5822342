// One connection of the client table: its socket, the event its worker waits
// on, and the messages the socket could not take yet. A message whose start
// is on the wire is always completed before anything else goes out.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/winsock/WinSock.h"

class ClientSlot {
public:
    // A reader that falls this far behind is dropped: bytes that wait behind
    // the message going out first, which alone never trips it.
    static constexpr std::size_t kQueueLimit = 256 * 1024;

    explicit ClientSlot(win::SOCKET socket) : socket_(socket) {}

    win::SOCKET Socket() const { return socket_; }

    // Hands one message to the socket; what it does not take waits, in
    // order, for the next Flush. False when the connection has to go: it is
    // broken or its backlog passed the bound.
    bool Send(std::string_view message);
    // Sends what waits until the socket takes no more; false when broken.
    bool Flush();

    // Nothing new goes out, and of what waits only the rest of a message
    // already begun; the worker is woken to run the departure.
    void Drop();
    bool Dropped() const { return dropped_; }
    // A message has begun on the wire and its rest still waits.
    bool Unfinished() const { return started_ && !queue_.empty(); }
    // Anything waits.
    bool Waiting() const { return !queue_.empty(); }

    // The worker's event, set to wake it; none until the worker has one.
    void Watch(win::WSAEVENT event) { event_ = event; }
    void Wake() const;

    std::size_t Backlog() const { return backlog_; }  // every byte that waits

private:
    bool Queue(std::string_view bytes);

    win::SOCKET socket_;
    win::WSAEVENT event_ = win::WSA_INVALID_EVENT;
    bool dropped_ = false;
    std::deque<std::string> queue_;
    std::size_t sentOfFront_ = 0;  // bytes of queue_.front() already sent
    bool started_ = false;         // the front message has begun on the wire
    std::size_t backlog_ = 0;      // bytes waiting in queue_
};
