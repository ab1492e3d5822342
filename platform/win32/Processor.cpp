// Processors and a thread's affinity to them, over the scheduler's CPU sets.
#include <sched.h>

#include <cerrno>
#include <cstdint>

#include "platform/win32/Win32.h"

#include "LastError.h"

namespace win {
namespace {

// Turns 64-bit affinity masks and group-relative processor numbers into Linux CPU numbers and
// back, working out the group afresh on each call from the CPU the caller is running on.
constexpr int kGroupSize = 64;

int CurrentCpu() {
    const int cpu = sched_getcpu();
    return cpu < 0 ? 0 : cpu;
}

}  // namespace

// A marker that is only compared, never dereferenced.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

DWORD GetCurrentProcessorNumber() { return static_cast<DWORD>(CurrentCpu() % kGroupSize); }

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    if (thread != GetCurrentThread() || mask == 0) {
        platform::SetLastError(ERROR_INVALID_PARAMETER, platform::SystemReason(EINVAL));
        return 0;
    }
    // Rounds down to the group's first CPU: on CPU 70 this is 64, so mask bit 6 means CPU 70.
    const int first = CurrentCpu() / kGroupSize * kGroupSize;
    cpu_set_t before;
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof before, &before) != 0) {
        platform::SetLastError(ERROR_INVALID_PARAMETER, platform::SystemReason(errno));
        return 0;
    }
    cpu_set_t after;
    CPU_ZERO(&after);
    DWORD_PTR previous = 0;
    for (int i = 0; i < kGroupSize; ++i) {
        if (CPU_ISSET(first + i, &before)) previous |= DWORD_PTR(1) << i;
        if (mask & (DWORD_PTR(1) << i)) CPU_SET(first + i, &after);
    }
    // Fails with EINVAL if the mask names no CPU the thread may use; unusable ones beside a usable
    // one are ignored.
    if (sched_setaffinity(0, sizeof after, &after) != 0) {
        platform::SetLastError(ERROR_INVALID_PARAMETER, platform::SystemReason(errno));
        return 0;
    }
    return previous;
}

}  // namespace win
