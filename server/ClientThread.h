// The worker of one client connection: reads its messages, sends what waits
// for it, and runs its departure once the connection is gone.
#pragma once

#include "platform/winsock/WinSock.h"

// Handed from the acceptor to a new worker, which frees it.
struct ThreadStart {
    win::HANDLE thread;
    win::SOCKET client;
};

win::DWORD ClientThread(void* parameter);
