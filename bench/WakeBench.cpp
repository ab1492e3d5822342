// wake_bench: what handing a lock to a sleeping thread costs on this
// machine. Two threads wake each other in turn through futex words, as the
// layer's critical sections wake a waiter, and the round trip is timed:
// once free to run on any processor, once both on the caller's.
//   build/bin/wake_bench [--turns N]
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

class Word {
public:
    void Wake() {
        value_.store(1, std::memory_order_release);
        syscall(SYS_futex, &value_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    void Wait() {
        while (value_.exchange(0, std::memory_order_acquire) == 0)
            syscall(SYS_futex, &value_, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }

private:
    std::atomic<int> value_{0};
};

// The processor the benchmark starts on is one it may use, whatever taskset allows.
void PinTo(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Microseconds per round trip: each turn one wake-up there and one back.
double RoundTrip(int turns, bool oneProcessor) {
    Word there, back;
    const int processor = sched_getcpu();
    std::thread other([&] {
        if (oneProcessor) PinTo(processor);
        for (int i = 0; i < turns; ++i) {
            there.Wait();
            back.Wake();
        }
    });
    if (oneProcessor) PinTo(processor);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < turns; ++i) {
        there.Wake();
        back.Wait();
    }
    const auto end = std::chrono::steady_clock::now();
    other.join();
    return std::chrono::duration<double, std::micro>(end - start).count() / turns;
}

}  // namespace

int main(int argc, char** argv) {
    int turns = 20000;
    if (argc == 3 && std::strcmp(argv[1], "--turns") == 0) turns = std::atoi(argv[2]);
    if (turns <= 0) {
        std::fprintf(stderr, "usage: wake_bench [--turns N]\n");
        return 2;
    }
    std::printf("futex round trip, any processor:  %.1f us\n", RoundTrip(turns, false));
    std::printf("futex round trip, one processor:  %.1f us\n", RoundTrip(turns, true));
    return 0;
}
