// Which socket each event object is selected for, so that a thread waiting
// on the event can wait on that socket itself. An event selected for more
// than one socket has no such socket.
#pragma once

#include <memory>

#include "KernelObject.h"
#include "SocketState.h"

namespace platform {

class SelectedEvents {
public:
    static void Selected(win::KernelObject* event, const std::shared_ptr<SocketState>& socket);
    // The one socket selected for the event now, or nullptr.
    static std::shared_ptr<SocketState> SocketOf(win::KernelObject* event);
    static void Closed(win::KernelObject* event);
};

}  // namespace platform
