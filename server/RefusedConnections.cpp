#include "server/RefusedConnections.h"

#include <algorithm>
#include <utility>

#include "locks/MutexLock.h"

using namespace win;

bool RefusedConnections::Admit(ClientSlot& slot) {
    // Beyond the bound the notice may be lost to a reset, but no host can
    // run the server out of descriptors or memory.
    if (held_.fetch_add(1) >= kLingerLimit) {
        --held_;
        closesocket(slot.Socket());
        return false;
    }
    return true;
}

void RefusedConnections::Hand(ClientSlot slot, HWND window) {
    // The time counts from the refusal, not from the main thread's turn.
    const auto deadline = Clock::now() + kDrainTime;
    if (!Admit(slot)) return;
    {
        locks::MutexLock lock(mutex_);
        handedOver_.push_back({std::move(slot), deadline});
    }
    // Not posted only once the window is gone: CloseAll closes it then.
    PostMessageA(window, handed_, 0, 0);
}

void RefusedConnections::Take(ClientSlot slot, HWND window) {
    const auto deadline = Clock::now() + kDrainTime;
    if (Admit(slot)) Begin({std::move(slot), deadline}, window);
    ArmTimer();
}

void RefusedConnections::TakeHanded(HWND window) {
    std::vector<Leaving> handed;
    {
        locks::MutexLock lock(mutex_);
        handed.swap(handedOver_);
    }
    for (Leaving& leaving : handed) Begin(std::move(leaving), window);
    ArmTimer();
}

void RefusedConnections::Begin(Leaving leaving, HWND window) {
    window_ = window;
    draining_.push_back(std::move(leaving));
    auto which = draining_.end() - 1;
    // What the peer sent already, and room to send, are reported at once.
    if (WSAAsyncSelect(which->slot.Socket(), window, message_, FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR ||
        !SendOn(*which))
        Close(which);
}

bool RefusedConnections::SendOn(Leaving& leaving) {
    if (leaving.ended) return true;
    if (!leaving.slot.Flush()) return false;
    if (leaving.slot.Waiting()) return true;  // the socket's room brings another notification
    shutdown(leaving.slot.Socket(), SD_SEND);
    leaving.ended = true;
    return true;
}

void RefusedConnections::Notified(SOCKET socket) {
    auto which = std::find_if(draining_.begin(), draining_.end(),
                              [&](const Leaving& l) { return l.slot.Socket() == socket; });
    if (which == draining_.end()) return;  // closed already; a notification was still on its way
    if (SendOn(*which)) {
        static char dropped[16384];
        int received = recv(socket, dropped, sizeof dropped, 0);
        // More data brings another notification; the end or a break ends the wait.
        if (received > 0 || (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)) return;
    }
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
    std::vector<Leaving> handed;
    {
        locks::MutexLock lock(mutex_);
        handed.swap(handedOver_);
    }
    for (const Leaving& leaving : handed) {
        closesocket(leaving.slot.Socket());
        --held_;
    }
    while (!draining_.empty()) Close(draining_.begin());
    ArmTimer();
}

std::vector<RefusedConnections::Leaving>::iterator RefusedConnections::Close(std::vector<Leaving>::iterator which) {
    closesocket(which->slot.Socket());
    --held_;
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
                                     [](const Leaving& a, const Leaving& b) { return a.deadline < b.deadline; });
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest->deadline - Clock::now()).count();
    SetTimer(window_, timer_, static_cast<UINT>(std::max<decltype(wait)>(wait, 1)), nullptr);
}
