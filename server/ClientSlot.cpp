/*
 * Sends messages in order over a socket that may be full, keeping in queue_ what it does not take
 * yet. Send tries the socket directly when nothing waits, and Flush resumes the front message at
 * sentOfFront_. backlog_ counts the unsent bytes; false means a broken socket or, from Send, too
 * long a backlog.
 */
#include "server/ClientSlot.h"

using namespace win;

// Bytes taken by one send; 0 when the socket is full, -1 when it is broken.
static int SendSome(SOCKET socket, std::string_view bytes) {
    int taken = send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (taken != SOCKET_ERROR) return taken;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool ClientSlot::Send(std::string_view message) {
    if (dropped_) return true;
    if (!queue_.empty() && !Flush()) return false;
    if (!queue_.empty()) return Queue(message);  // behind what waits already
    int taken = SendSome(socket_, message);
    if (taken < 0) return false;
    if (static_cast<std::size_t>(taken) == message.size()) return true;
    // The rest goes first once the socket drains.
    started_ = taken > 0;
    return Queue(message.substr(static_cast<std::size_t>(taken)));
}

bool ClientSlot::Flush() {
    while (!queue_.empty()) {
        std::string_view rest = std::string_view(queue_.front()).substr(sentOfFront_);
        int taken = SendSome(socket_, rest);
        if (taken < 0) return false;
        sentOfFront_ += static_cast<std::size_t>(taken);
        backlog_ -= static_cast<std::size_t>(taken);
        // A short send means a full socket, not a failure. started_ records that part of the front
        // message is already out.
        if (static_cast<std::size_t>(taken) < rest.size()) {
            started_ = started_ || taken > 0;
            return true;
        }
        queue_.pop_front();
        sentOfFront_ = 0;
        started_ = false;
    }
    return true;
}

bool ClientSlot::Queue(std::string_view bytes) {
    queue_.emplace_back(bytes);
    backlog_ += bytes.size();
    // The front message is not counted: with 700 of its bytes left and 500 behind it, 500 is
    // compared with kQueueLimit.
    return backlog_ - (queue_.front().size() - sentOfFront_) <= kQueueLimit;
}

void ClientSlot::Drop() {
    dropped_ = true;
    // While Unfinished() holds, the front message stays so that its rest can still go out; what
    // waits behind it is discarded.
    if (Unfinished()) {
        queue_.resize(1);
        backlog_ = queue_.front().size() - sentOfFront_;
    } else {
        queue_.clear();
        sentOfFront_ = backlog_ = 0;
        started_ = false;
    }
    Wake();
}

void ClientSlot::Wake() const {
    if (event_ != WSA_INVALID_EVENT) WSASetEvent(event_);
}
