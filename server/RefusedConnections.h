// Connections turned away with a notice ("Сервер переполнен", a refused
// name). A close while the peer's own bytes (its registration, usually) lie
// unread answers with a reset, and a peer on the original platform drops
// unread data on a reset: the notice would be lost. So the stream to the
// peer is ended at once, in order; what the peer still sends is read and
// dropped until it closes or kDrainTime passes; only then is the socket
// closed. A connection here holds no slot. At most kLingerLimit wait at
// once, so a flood of refusals cannot fill the descriptor table: beyond it
// a socket is closed at once, its notice sent.
//
// Main thread only: its sockets notify the window, every read is of a
// non-blocking socket, and a timer ends the wait. Nothing here blocks.
#pragma once

#include <chrono>
#include <vector>

#include "platform/winsock/WinSock.h"

class RefusedConnections {
public:
    static constexpr std::chrono::milliseconds kDrainTime{2000};
    static constexpr int kLingerLimit = 32;

    // The window receives `message` for the sockets' events and WM_TIMER
    // with `timer` for their time.
    RefusedConnections(win::UINT message, win::UINT_PTR timer) : message_(message), timer_(timer) {}

    // The notice has been sent: the stream to the peer ends, the wait begins
    // (or, with kLingerLimit waiting already, the socket is closed).
    void Take(win::SOCKET socket, win::HWND window);
    // One notification for `socket`: reads and drops; closes at the peer's end.
    void Readable(win::SOCKET socket);
    // The timer: closes those whose time is up.
    void Expire();
    // Shutdown: closes every one left.
    void CloseAll();
    int Count() const { return static_cast<int>(draining_.size()); }

private:
    using Clock = std::chrono::steady_clock;
    struct Draining {
        win::SOCKET socket;
        Clock::time_point deadline;
    };
    std::vector<Draining>::iterator Close(std::vector<Draining>::iterator which);
    void ArmTimer();

    win::UINT message_;
    win::UINT_PTR timer_;
    win::HWND window_ = nullptr;
    std::vector<Draining> draining_;
};
