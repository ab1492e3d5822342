// The smallest relay of the chat protocol, the baseline a server's relay is
// measured against.
#pragma once

#include <atomic>

namespace bench {

// One thread: every received text that begins "DATAG " goes to every
// connection, one send each. Serves on `port` until `stop` is set; false if
// it cannot listen.
bool RunBareRelay(unsigned short port, const std::atomic<bool>& stop);

}  // namespace bench
