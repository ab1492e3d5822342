// Connections on their way out: turned away with a notice ("Сервер
// переполнен", a refused name), or departed with a message still half sent.
// A close while the peer's own bytes (its registration, usually) lie unread
// answers with a reset, and a peer on the original platform drops unread data
// on a reset: the notice would be lost. So what still waits for the peer is
// sent as it makes room, the notice last; then the stream to it ends in
// order, and what the peer still sends is read and dropped until it closes.
// Each has kDrainTime in all from its refusal or departure, whatever the
// peer sends or reads meanwhile; then its socket is closed. None holds a
// slot or a thread.
//
// At most kLingerLimit are held at once, those handed over but not yet taken
// by the main thread included, so a stream of refusals cannot fill the
// descriptor table or the memory: beyond it a connection is closed at once,
// and its notice may be lost.
//
// Hand is for any thread; everything else is the main thread's: the sockets
// notify the window, every send and read is of a non-blocking socket, and a
// timer ends the wait. Nothing here blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"
#include "platform/winsock/WinSock.h"
#include "server/ClientSlot.h"

class RefusedConnections {
public:
    static constexpr std::chrono::milliseconds kDrainTime{2000};
    static constexpr int kLingerLimit = 32;

    // The window receives `handed` once connections have been handed over,
    // `message` for the sockets' events and WM_TIMER with `timer` for their
    // time.
    RefusedConnections(win::UINT handed, win::UINT message, win::UINT_PTR timer)
        : handed_(handed), message_(message), timer_(timer) {}

    // Any thread: the connection leaves, with what still waits for it in its
    // slot. It goes to the main thread (posted to `window`), or is closed at
    // once beyond the bound or when nothing can be posted.
    void Hand(ClientSlot slot, win::HWND window) EXCLUDES(mutex_);
    // Main thread: the same, without the post.
    void Take(ClientSlot slot, win::HWND window) EXCLUDES(mutex_);
    // Main thread, on `handed`: takes over what was handed.
    void TakeHanded(win::HWND window) EXCLUDES(mutex_);
    // Main thread, on `message` for `socket`: sends on, reads and drops;
    // closes at the peer's end.
    void Notified(win::SOCKET socket);
    // The timer: closes those whose time is up.
    void Expire();
    // Shutdown, once no worker runs: closes every one left.
    void CloseAll() EXCLUDES(mutex_);
    // Every connection held, wherever it is.
    int Count() const { return held_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Leaving {
        ClientSlot slot;
        Clock::time_point deadline;
        bool ended = false;  // the stream to the peer has ended
    };
    bool Admit(ClientSlot& slot);
    void Begin(Leaving leaving, win::HWND window);
    // Sends on and ends the stream once nothing waits; false when the
    // connection has to be closed now.
    static bool SendOn(Leaving& leaving);
    std::vector<Leaving>::iterator Close(std::vector<Leaving>::iterator which);
    void ArmTimer();

    win::UINT handed_, message_;
    win::UINT_PTR timer_;
    win::HWND window_ = nullptr;
    std::atomic<int> held_ = 0;
    locks::Mutex mutex_;
    std::vector<Leaving> handedOver_ GUARDED_BY(mutex_);
    std::vector<Leaving> draining_;  // the main thread's
};
