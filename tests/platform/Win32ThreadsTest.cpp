/*
 * Exercises the thread, critical section and processor affinity calls of the win namespace through
 * real threads. Each test hands its thread bodies a pointer to a struct on the test's own stack,
 * so it waits for an event or for the thread handles before that struct goes out of scope. Waits
 * that should succeed get seconds, while those that should time out get at most 100 ms, just long
 * enough for a wrongly running thread to show itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/Win32.h"
#include "platform/winsock/WinSock.h"

using namespace win;

namespace {

// These two tests take a section twice, or let go of it on a path of their
// own: calls that clang's lock analysis does not follow.
void Enter(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { EnterCriticalSection(section); }
void Leave(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { LeaveCriticalSection(section); }

// Both events start unsignalled and are closed by the destructor, so a thread given a pointer to
// this must be done with it before the test returns.
struct Flags {
    std::atomic<bool> ran{false};
    WSAEVENT go = WSACreateEvent();
    WSAEVENT done = WSACreateEvent();
    ~Flags() {
        WSACloseEvent(go);
        WSACloseEvent(done);
    }
};

TEST(Win32Threads, a_suspended_thread_runs_once_resumed) {
    Flags flags;
    HANDLE thread = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { return static_cast<Flags*>(p)->ran = true, 0; }, &flags, CREATE_SUSPENDED,
        nullptr);
    ASSERT_NE(thread, nullptr);
    // The timeout alone would not show that the body never started, so the flag is checked as
    // well.
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
    EXPECT_FALSE(flags.ran);
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, and 0 further down, where nothing is left to resume.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(flags.ran);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays ended
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Win32Threads, a_thread_runs_on_after_its_handle_is_closed) {
    Flags flags;
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* flags = static_cast<Flags*>(p);
            // Blocking here keeps the thread alive until the test has closed its handle and
            // checked that the handle is dead.
            WSAWaitForMultipleEvents(1, &flags->go, FALSE, WSA_INFINITE, FALSE);
            // Set before done is signalled, so that the test finds it true once its wait on done
            // returns.
            flags->ran = true;
            WSASetEvent(flags->done);
            return 0;
        },
        &flags, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread));  // released once
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);

    WSASetEvent(flags.go);
    // With the thread's handle closed, the done event is the only way left to learn that the body
    // ran.
    EXPECT_EQ(WaitForSingleObject(flags.done, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(flags.ran);
}

TEST(Win32Threads, critical_sections_are_recursive_and_exclusive) {
    struct Shared {
        CRITICAL_SECTION section;
        std::atomic<bool> entered{false};
    } shared;
    InitializeCriticalSection(&shared.section);
    Enter(&shared.section);
    Enter(&shared.section);  // the same thread again

    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* shared = static_cast<Shared*>(p);
            Enter(&shared->section);
            shared->entered = true;
            Leave(&shared->section);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Two entries need two leaves: after this one the section is still owned, so the other thread
    // must stay blocked until the second.
    Leave(&shared.section);
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);  // still held once
    EXPECT_FALSE(shared.entered);
    Leave(&shared.section);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(shared.entered);
    CloseHandle(thread);
    DeleteCriticalSection(&shared.section);
}

// Waiters go in in the order they came; a holder that leaves and comes back
// at once goes in after them.
TEST(Win32Threads, a_critical_section_lets_its_waiters_in_in_order_of_arrival) {
    struct Shared {
        CRITICAL_SECTION section;
        int order = 0;  // guarded by the section
    } shared;
    struct Waiter {
        Shared* shared;
        // Written under the section, and read by the test without it only after the thread has
        // ended.
        int wasNumber = 0;
    } waiters[2] = {{&shared}, {&shared}};
    InitializeCriticalSection(&shared.section);
    Enter(&shared.section);
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* waiter = static_cast<Waiter*>(p);
                Enter(&waiter->shared->section);
                waiter->wasNumber = ++waiter->shared->order;
                Leave(&waiter->shared->section);
                return 0;
            },
            &waiters[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
        // Waiting here before the next thread is created also fixes the order of arrival: waiter 0
        // gets 20 ms to queue up before waiter 1 exists.
        EXPECT_EQ(WaitForSingleObject(threads[i], 20), WAIT_TIMEOUT);  // it waits, behind the one before
    }
    Leave(&shared.section);
    // Both waiters are queued by now, so this entry must come third: they take numbers 1 and 2,
    // and the holder gets 3.
    Enter(&shared.section);
    const int holderWasNumber = ++shared.order;
    Leave(&shared.section);
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(waiters[0].wasNumber, 1);
    EXPECT_EQ(waiters[1].wasNumber, 2);
    EXPECT_EQ(holderWasNumber, 3);
    DeleteCriticalSection(&shared.section);
}

TEST(Win32Threads, a_crowded_critical_section_loses_no_waiter_and_lets_one_in_at_a_time) {
    // Many short turns: waiters are woken, overtaken and woken again; a lost
    // wake-up leaves a thread waiting for good.
    constexpr int kThreads = 6, kTurns = 5000;
    struct Shared {
        CRITICAL_SECTION section;
        // Deliberately a plain long: if two threads were ever inside together, increments could be
        // lost and the total would fall short.
        long count = 0;  // guarded by the section alone
        int inside = 0;
        bool overlapped = false;
    } shared;
    InitializeCriticalSection(&shared.section);
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* shared = static_cast<Shared*>(p);
                for (int turn = 0; turn < kTurns; ++turn) {
                    EnterCriticalSection(&shared->section);
                    // Inside must go from 0 to 1 on each entry; a 2 means another thread is in
                    // there too. Once set, overlapped stays true and short-circuits the increment,
                    // so inside has no meaning after that.
                    shared->overlapped = shared->overlapped || ++shared->inside != 1;
                    ++shared->count;
                    --shared->inside;
                    LeaveCriticalSection(&shared->section);
                }
                return 0;
            },
            &shared, 0, nullptr));
    for (HANDLE thread : threads) {
        ASSERT_NE(thread, nullptr);
        // A thread that was never woken shows up here as a timeout.
        EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    // 6 threads of 5000 turns make 30000.
    EXPECT_EQ(shared.count, long{kThreads} * kTurns);
    EXPECT_FALSE(shared.overlapped);
    DeleteCriticalSection(&shared.section);
}

// In a thread of its own, so the test's thread stays free to run anywhere.
TEST(Win32Threads, a_thread_runs_only_on_the_processors_of_its_affinity_mask) {
    std::thread([] {
        const DWORD here = GetCurrentProcessorNumber();
        // One bit per processor: on processor 3 the mask is 8.
        const DWORD_PTR only = DWORD_PTR(1) << here;
        const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), only);
        EXPECT_NE(before & only, 0u);  // it was allowed where it ran
        // Each yield gives the scheduler a chance to move the thread, which the mask must prevent.
        for (int turn = 0; turn < 100; ++turn) {
            std::this_thread::yield();
            EXPECT_EQ(GetCurrentProcessorNumber(), here);
        }
        // The call returns the mask it replaces, so restoring the old one also confirms that the
        // single-processor mask was in force.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), before), only);
        // Zero is the failure result, and the error code is read straight after, before another
        // call can change it.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);  // no processor at all
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }).join();
}

TEST(Win32Threads, loading_a_library_succeeds) { EXPECT_NE(LoadLibraryA("riched32.dll"), nullptr); }

}  // namespace
