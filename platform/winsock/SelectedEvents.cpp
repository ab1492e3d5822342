/*
 * Maps each event object to the socket it is selected for. The map holds sockets weakly and is not
 * told when a selection ends, so its entries are hints: both Selected and SocketOf ask the socket
 * itself whether the selection still stands. That question takes the socket's own mutex while the
 * map's is held, so a caller must not already hold the socket's.
 */
#include "SelectedEvents.h"

#include <unordered_map>

#include "locks/Mutex.h"
#include "locks/MutexLock.h"

namespace platform {
namespace {

struct Selection {
    std::weak_ptr<SocketState> socket;
    bool shared = false;  // selected for two sockets at once: none is the one
};

struct Selections {
    locks::Mutex mutex;
    std::unordered_map<const win::KernelObject*, Selection> byEvent GUARDED_BY(mutex);
};

// Never destroyed: detached threads may still wait while the process ends.
Selections& All() {
    static Selections& selections = *new Selections;
    return selections;
}

}  // namespace

void SelectedEvents::Selected(win::KernelObject* event, const std::shared_ptr<SocketState>& socket) {
    Selections& all = All();
    locks::MutexLock lock(all.mutex);
    Selection& selection = all.byEvent[event];
    auto earlier = selection.socket.lock();
    // An earlier socket that is gone or has since selected something else doesn't count, and the
    // new one simply takes its place.
    if (earlier && earlier != socket && earlier->SelectedFor(event)) {
        // Once set, this stays until Closed removes the entry, even if one of the two sockets
        // drops its selection.
        selection.shared = true;
    } else if (!selection.shared) {
        selection.socket = socket;
    }
}

std::shared_ptr<SocketState> SelectedEvents::SocketOf(win::KernelObject* event) {
    Selections& all = All();
    locks::MutexLock lock(all.mutex);
    auto it = all.byEvent.find(event);
    if (it == all.byEvent.end() || it->second.shared) return nullptr;
    auto socket = it->second.socket.lock();
    return socket && socket->SelectedFor(event) ? socket : nullptr;
}

void SelectedEvents::Closed(win::KernelObject* event) {
    Selections& all = All();
    locks::MutexLock lock(all.mutex);
    // The key is a bare address. Left in place, the entry would pass to a later event object
    // created at the same address.
    all.byEvent.erase(event);
}

}  // namespace platform
