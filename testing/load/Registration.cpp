/*
 * Sends a registration, then reads in waits of at most 50 ms until the stream shows the outcome.
 * Sending and waiting each get the full timeout.
 */
#include "testing/load/Registration.h"

#include "protocol/ChatMessage.h"

namespace chatload {

using platform::testing::LoadSocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool Register(LoadSocket& socket, const std::string& name, std::string& stream, std::chrono::milliseconds timeout) {
    if (!socket.SendAll(chat::Registration(name), timeout)) return false;
    const std::string own = "&" + name, full = chat::ChatText(chat::kServerFull);
    for (auto deadline = Clock::now() + timeout;;) {
        // Looked for before the deadline is tested, so a list that came with the last read still
        // counts.
        if (stream.find(own) != std::string::npos) return true;
        if (stream.find(full) != std::string::npos || Clock::now() >= deadline) return false;
        if (socket.Receive(stream, 50ms) == LoadSocket::Read::Closed) return stream.find(own) != std::string::npos;
    }
}

}  // namespace chatload
