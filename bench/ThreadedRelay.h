// The smallest relay built the way Halvern is: a thread per client and one
// request at a time. What it costs beyond the single-thread relay is the
// price of that design; what Halvern costs beyond it is Halvern's own.
#pragma once

#include <atomic>

namespace bench {

// A thread per connection waits on its socket; for every wake-up it takes
// the request mutex, receives once (at most what one client receive takes)
// and, for a text that begins "DATAG ", sends it to every connection under
// the table mutex, one send each. No queues, no log. Serves on `port` until
// `stop` is set; false if it cannot listen.
bool RunThreadedRelay(unsigned short port, const std::atomic<bool>& stop);

}  // namespace bench
