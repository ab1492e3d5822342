// `ClientSockets`: the open client connections in the order they were
// accepted, at most ten. Every call is made holding `TableLock`.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/winsock/WinSock.h"
#include "protocol/ChatMessage.h"
#include "server/ClientSlot.h"

class ClientTable {
public:
    static constexpr int kSlots = chat::kServerSlots;

    ClientTable() { slots_.reserve(kSlots); }

    // Puts the socket into the next free slot; false when all are filled.
    bool Insert(win::SOCKET socket);
    // How a connection ends: a departure finishes only the message begun to
    // it; a refusal everything that waits for it, its notice last, since the
    // refused peer reads on up to the orderly end.
    enum class Ending { Departure, Refusal };
    // The socket's slot goes, later ones move down. True when the socket may
    // be closed (or handed on) now; false when bytes to it still wait as
    // `ending` says: its slot is kept, out of the table, for TakeLeaving.
    bool Remove(win::SOCKET socket, Ending ending);
    // The slot of a removed connection with what still waits for it (none
    // when nothing waited), for the worker to hand on.
    std::optional<ClientSlot> TakeLeaving(win::SOCKET socket);
    int ClientCount() const { return static_cast<int>(slots_.size()); }

    void SendToAll(std::string_view message);
    void SendTo(win::SOCKET socket, std::string_view message);
    // To each filled slot whose socket is among those given, in slot order.
    void SendToEach(std::string_view message, const std::vector<win::SOCKET>& among);
    // Sends what waits for that connection (its socket has room again).
    void Flush(win::SOCKET socket);

    // The worker's event: set when its connection is dropped or the server
    // stops, and at once if either has happened already.
    void Watch(win::SOCKET socket, win::WSAEVENT event);
    void Unwatch(win::SOCKET socket) { Watch(socket, win::WSA_INVALID_EVENT); }
    bool Dropped(win::SOCKET socket) const;

    // Shutdown: every worker is woken to end, leaving ones included.
    void Stop();
    bool Stopping() const { return stopping_; }
    // Closes every socket left and empties the table.
    void CloseAll();

private:
    ClientSlot* Find(win::SOCKET socket);
    const ClientSlot* Find(win::SOCKET socket) const;
    std::vector<ClientSlot>::iterator FindLeaving(win::SOCKET socket);
    static void Deliver(ClientSlot& slot, std::string_view message);

    std::vector<ClientSlot> slots_;
    std::vector<ClientSlot> leaving_;  // removed, until their worker takes them
    std::atomic<bool> stopping_ = false;
};
