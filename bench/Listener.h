// What both bare relays listen with.
#pragma once

namespace bench {

// A TCP socket listening on `port` of every local address, opened with
// `type_flags` (SOCK_NONBLOCK, ...) besides SOCK_CLOEXEC; -1 if it cannot.
int ListenOn(unsigned short port, int type_flags);

}  // namespace bench
