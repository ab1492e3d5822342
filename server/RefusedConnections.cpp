#include "server/RefusedConnections.h"

#include <algorithm>

using namespace win;

void RefusedConnections::Take(SOCKET socket, HWND window) {
    window_ = window;
    // Beyond the bound the notice may be lost to a reset, but no host can
    // run the server out of descriptors.
    if (Count() >= kLingerLimit) {
        closesocket(socket);
        return;
    }
    shutdown(socket, SD_SEND);
    draining_.push_back({socket, Clock::now() + kDrainTime});
    // What the peer sent already is reported at once.
    if (WSAAsyncSelect(socket, window, message_, FD_READ | FD_CLOSE) == SOCKET_ERROR) Close(draining_.end() - 1);
    ArmTimer();
}

void RefusedConnections::Readable(SOCKET socket) {
    auto which =
        std::find_if(draining_.begin(), draining_.end(), [&](const Draining& d) { return d.socket == socket; });
    if (which == draining_.end()) return;  // closed already; a notification was still on its way
    static char dropped[16384];
    int received = recv(socket, dropped, sizeof dropped, 0);
    // More data brings another notification; the end or a break ends the wait.
    if (received > 0 || (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)) return;
    Close(which);
    ArmTimer();
}

void RefusedConnections::Expire() {
    const auto now = Clock::now();
    for (auto it = draining_.begin(); it != draining_.end();) {
        if (it->deadline <= now)
            it = Close(it);
        else
            ++it;
    }
    ArmTimer();
}

void RefusedConnections::CloseAll() {
    while (!draining_.empty()) Close(draining_.begin());
    ArmTimer();
}

std::vector<RefusedConnections::Draining>::iterator RefusedConnections::Close(std::vector<Draining>::iterator which) {
    closesocket(which->socket);
    return draining_.erase(which);
}

// One timer, due when the earliest wait ends.
void RefusedConnections::ArmTimer() {
    if (!window_) return;
    if (draining_.empty()) {
        KillTimer(window_, timer_);
        return;
    }
    auto earliest = std::min_element(draining_.begin(), draining_.end(),
                                     [](const Draining& a, const Draining& b) { return a.deadline < b.deadline; });
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest->deadline - Clock::now()).count();
    SetTimer(window_, timer_, static_cast<UINT>(std::max<decltype(wait)>(wait, 1)), nullptr);
}
