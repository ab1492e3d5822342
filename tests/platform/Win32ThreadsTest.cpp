#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/win32/Win32.h"
#include "platform/winsock/WinSock.h"

using namespace win;

namespace {

// These two tests take a section twice, or let go of it on a path of their
// own: calls that clang's lock analysis does not follow.
void Enter(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { EnterCriticalSection(section); }
void Leave(CRITICAL_SECTION* section) NO_THREAD_SAFETY_ANALYSIS { LeaveCriticalSection(section); }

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
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
    EXPECT_FALSE(flags.ran);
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
            WSAWaitForMultipleEvents(1, &flags->go, FALSE, WSA_INFINITE, FALSE);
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
    Leave(&shared.section);
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);  // still held once
    EXPECT_FALSE(shared.entered);
    Leave(&shared.section);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(shared.entered);
    CloseHandle(thread);
    DeleteCriticalSection(&shared.section);
}

// A waiter is handed the section once it has waited past the bound (a tenth
// of a second); until then a holder that leaves may take it again at once,
// so a busy section is no queue that waits for a wake-up at every turn.
TEST(Win32Threads, a_waiter_goes_first_only_once_kept_past_the_bound) {
    struct Case {
        DWORD waited;  // ms the holder keeps the section while the other waits
        int waiterGoes;
    };
    for (const Case& c : {Case{10, 2}, Case{250, 1}}) {
        SCOPED_TRACE(c.waited);
        struct Shared {
            CRITICAL_SECTION section;
            std::atomic<int> order{0};
            int waiterWasNumber = 0;
        } shared;
        InitializeCriticalSection(&shared.section);
        Enter(&shared.section);
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* shared = static_cast<Shared*>(p);
                Enter(&shared->section);
                shared->waiterWasNumber = ++shared->order;
                Leave(&shared->section);
                return 0;
            },
            &shared, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, c.waited), WAIT_TIMEOUT);  // it waits
        Leave(&shared.section);
        Enter(&shared.section);  // at once again
        int holderWasNumber = ++shared.order;
        Leave(&shared.section);
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(shared.waiterWasNumber, c.waiterGoes);
        EXPECT_EQ(holderWasNumber, 3 - c.waiterGoes);
        CloseHandle(thread);
        DeleteCriticalSection(&shared.section);
    }
}

TEST(Win32Threads, a_crowded_critical_section_loses_no_waiter_and_lets_one_in_at_a_time) {
    // Many short turns: waiters are woken, overtaken and woken again; a lost
    // wake-up leaves a thread waiting for good.
    constexpr int kThreads = 6, kTurns = 5000;
    struct Shared {
        CRITICAL_SECTION section;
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
        EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(shared.count, long{kThreads} * kTurns);
    EXPECT_FALSE(shared.overlapped);
    DeleteCriticalSection(&shared.section);
}

TEST(Win32Threads, loading_a_library_succeeds) { EXPECT_NE(LoadLibraryA("riched32.dll"), nullptr); }

}  // namespace
