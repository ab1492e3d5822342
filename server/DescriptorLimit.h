// The process's descriptor table. Every connection holds a descriptor and its
// worker one more; the server's own bounds (ten slots, the refused connections
// it holds) keep it well below a desktop session's soft limit of 1024, and
// the hard limit gives headroom besides, as servers commonly take it. Should
// the table fill all the same (a limit set far lower), one descriptor kept in
// reserve lets the acceptor take a pending connection and close it at once,
// so that the queue drains and accepting goes on once the table has room.
#pragma once

#include "platform/winsock/WinSock.h"

// Raises the soft limit on open descriptors to the hard limit; at start,
// before the first connection. A failure leaves the limit as it was.
void RaiseDescriptorLimit();

// Main thread. Takes the reserve (a socket of its own), if it is not held;
// once the socket library has started.
void ReserveDescriptor();
// With the table full: lets the reserve go, accepts one pending connection of
// `listener` and closes it, and takes the reserve again. False when none
// could be accepted.
bool ShedConnection(win::SOCKET listener);
// Shutdown: lets the reserve go.
void ReleaseReserve();
