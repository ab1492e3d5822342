/*
 * Moves each connection through two vectors: slots_ receives messages, and leaving_ keeps a
 * removed connection that is still owed bytes. A send that fails only marks its slot dropped; the
 * slot stays until Remove is called for it. When Remove returns false, TakeLeaving must follow, or
 * the slot stays in leaving_ until CloseAll.
 */
#include "server/ClientTable.h"

#include <algorithm>

using namespace win;

bool ClientTable::Insert(SOCKET socket) {
    // The count stays within the capacity reserved by the constructor, so appending never
    // relocates the slots.
    if (ClientCount() >= kSlots) return false;
    slots_.emplace_back(socket);
    return true;
}

bool ClientTable::Remove(SOCKET socket, Ending ending) {
    ClientSlot* slot = Find(socket);
    if (!slot) return true;
    bool broken = !slot->Flush();  // what the socket still takes reaches the leaver
    // With two messages queued and neither begun, a departure may close at once, while a refusal
    // keeps the slot until both are sent.
    bool closable = broken || !(ending == Ending::Refusal ? slot->Waiting() : slot->Unfinished());
    if (!closable) {
        if (ending == Ending::Departure) slot->Drop();  // only the message begun is finished
        leaving_.push_back(std::move(*slot));
    }
    // The pointer becomes an index for erase; afterwards, pointers from Find to this or later
    // slots are stale.
    slots_.erase(slots_.begin() + (slot - slots_.data()));
    return closable;
}

std::optional<ClientSlot> ClientTable::TakeLeaving(SOCKET socket) {
    auto slot = FindLeaving(socket);
    if (slot == leaving_.end()) return std::nullopt;
    std::optional<ClientSlot> taken(std::move(*slot));
    leaving_.erase(slot);
    taken->Watch(WSA_INVALID_EVENT);  // its worker's event goes with the worker
    return taken;
}

std::vector<ClientSlot>::iterator ClientTable::FindLeaving(SOCKET socket) {
    return std::find_if(leaving_.begin(), leaving_.end(), [&](const ClientSlot& s) { return s.Socket() == socket; });
}

void ClientTable::Deliver(ClientSlot& slot, std::string_view message) {
    // Marking instead of erasing keeps the callers' loops over slots_ valid.
    if (!slot.Send(message)) slot.Drop();
}

void ClientTable::SendToAll(std::string_view message) {
    for (ClientSlot& slot : slots_) Deliver(slot, message);
}

void ClientTable::SendTo(SOCKET socket, std::string_view message) {
    if (ClientSlot* slot = Find(socket)) Deliver(*slot, message);
}

void ClientTable::SendToEach(std::string_view message, const std::vector<SOCKET>& among) {
    for (ClientSlot& slot : slots_)
        if (std::find(among.begin(), among.end(), slot.Socket()) != among.end()) Deliver(slot, message);
}

void ClientTable::Flush(SOCKET socket) {
    if (ClientSlot* slot = Find(socket); slot && !slot->Flush()) slot->Drop();
}

void ClientTable::Watch(SOCKET socket, WSAEVENT event) {
    ClientSlot* slot = Find(socket);
    if (!slot) return;
    slot->Watch(event);
    // A drop or stop before this call had no event to set, so without this wake the worker could
    // sleep through it.
    if (slot->Dropped() || stopping_) slot->Wake();
}

bool ClientTable::Dropped(SOCKET socket) const {
    const ClientSlot* slot = Find(socket);
    return slot && slot->Dropped();
}

void ClientTable::Stop() {
    stopping_ = true;
    for (const ClientSlot& slot : slots_) slot.Wake();
    for (const ClientSlot& slot : leaving_) slot.Wake();
}

void ClientTable::CloseAll() {
    // Slots already handed out by TakeLeaving are in neither vector, so their sockets stay open
    // here.
    for (const ClientSlot& slot : slots_) closesocket(slot.Socket());
    for (const ClientSlot& slot : leaving_) closesocket(slot.Socket());
    slots_.clear();
    leaving_.clear();
}

ClientSlot* ClientTable::Find(SOCKET socket) {
    auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const ClientSlot& s) { return s.Socket() == socket; });
    return slot != slots_.end() ? &*slot : nullptr;
}

const ClientSlot* ClientTable::Find(SOCKET socket) const { return const_cast<ClientTable*>(this)->Find(socket); }
