#include "server/DescriptorLimit.h"

#include <sys/resource.h>

using namespace win;

// The one call of the server that the system API it is written against has
// no counterpart for: there, a process's sockets have no such low limit.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

static SOCKET reserve = INVALID_SOCKET;

void ReserveDescriptor() {
    if (reserve == INVALID_SOCKET) reserve = socket(AF_INET, SOCK_STREAM, 0);
}

bool ShedConnection(SOCKET listener) {
    ReleaseReserve();
    SOCKET shed = accept(listener, nullptr, nullptr);
    if (shed != INVALID_SOCKET) closesocket(shed);
    ReserveDescriptor();
    return shed != INVALID_SOCKET;
}

void ReleaseReserve() {
    if (reserve == INVALID_SOCKET) return;
    closesocket(reserve);
    reserve = INVALID_SOCKET;
}
