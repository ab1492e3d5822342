#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "server/SharedProcessor.h"

namespace {

// The processors the calling thread may run on.
std::vector<int> Allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

}  // namespace

// Each thread joins while the others are still members; once all have left,
// the next one to join chooses where it runs itself.
TEST(SharedProcessor, members_run_on_the_first_ones_processor_until_none_is_left) {
    constexpr int kMembers = 3;
    SharedProcessor shared;
    std::vector<std::vector<int>> allowed(kMembers);
    std::vector<int> ranOn(kMembers);
    std::atomic<int> inside{0};
    std::latch joined(kMembers);
    std::vector<std::thread> members;
    for (int i = 0; i < kMembers; ++i) {
        members.emplace_back([&, i] {
            shared.Join();
            allowed[i] = Allowed();
            ranOn[i] = sched_getcpu();
            inside.fetch_add(1);
            joined.arrive_and_wait();
            shared.Leave();
        });
        // The next one joins after this one, wherever the system started it.
        while (inside.load() <= i) std::this_thread::yield();
    }
    for (std::thread& member : members) member.join();
    ASSERT_EQ(allowed[0].size(), 1u);
    for (int i = 0; i < kMembers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(allowed[i], allowed[0]);
        EXPECT_EQ(ranOn[i], allowed[0][0]);
    }

    const std::vector<int> all = Allowed();
    if (all.size() < 2) GTEST_SKIP() << "one processor: nowhere else to choose";
    const int elsewhere = all[0] == allowed[0][0] ? all[1] : all[0];
    std::vector<int> later;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(elsewhere, &set);
        sched_setaffinity(0, sizeof set, &set);  // where the system happens to start it
        shared.Join();
        later = Allowed();
        shared.Leave();
    }).join();
    EXPECT_EQ(later, std::vector<int>{elsewhere});
}
