// The worker of one client connection: reads its messages, sends what waits
// for it, and runs its departure once the connection is gone.
#pragma once

#include <atomic>

#include "platform/winsock/WinSock.h"

// Handed from the acceptor to a new worker, which frees it.
struct ThreadStart {
    win::HANDLE thread;
    win::SOCKET client;
};

win::DWORD ClientThread(void* parameter);

// How long a connection may stay without a name after its accept before it
// is closed, in milliseconds: kRegistrationTime unless changed (tests wait
// less); a worker reads it when it starts.
inline constexpr win::DWORD kRegistrationTime = 30000;
extern std::atomic<win::DWORD> RegistrationTime;
