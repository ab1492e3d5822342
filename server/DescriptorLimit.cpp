#include "server/DescriptorLimit.h"

#include <sys/resource.h>

// The one call of the server that the system API it is written against has
// no counterpart for: there, a process's sockets have no such low limit.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}
