/*
 * Keeps one process-wide board of requested failures, each with a countdown, plus at most one
 * version override. FailNext and GrantVersion fill it, Take and TakeGrantedVersion drain it, and
 * ClearFaults empties it at once. Each of them holds the board's mutex for its whole run, so
 * requests and calls may come from different threads.
 */
#include "platform/Faults.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct Pending {
    int errorCode = 0;
    int times = 0;
};

struct Switchboard {
    std::mutex mutex;
    std::map<testing::Call, Pending> failures;
    std::optional<win::WORD> version;
};

// Never destroyed: calls may still come from threads that outlive main().
Switchboard& Board() {
    static Switchboard& board = *new Switchboard;
    return board;
}

}  // namespace

bool Faults::Take(testing::Call call, int& errorCode) {
    Switchboard& board = Board();
    std::lock_guard lock(board.mutex);
    auto it = board.failures.find(call);
    if (it == board.failures.end()) return false;
    errorCode = it->second.errorCode;
    // With times = 2 the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third finds nothing.
    if (--it->second.times <= 0) board.failures.erase(it);
    return true;
}

std::optional<win::WORD> Faults::TakeGrantedVersion() {
    Switchboard& board = Board();
    std::lock_guard lock(board.mutex);
    // Read and emptied under one lock, so a grant serves a single caller.
    return std::exchange(board.version, std::nullopt);
}

}  // namespace platform

namespace platform::testing {

void FailNext(Call call, int errorCode, int times) {
    Switchboard& board = Board();
    std::lock_guard lock(board.mutex);
    if (times <= 0)
        board.failures.erase(call);
    else
        board.failures[call] = {errorCode, times};
}

void GrantVersion(win::WORD version) {
    Switchboard& board = Board();
    std::lock_guard lock(board.mutex);
    board.version = version;
}

void ClearFaults() {
    Switchboard& board = Board();
    std::lock_guard lock(board.mutex);
    board.failures.clear();
    board.version.reset();
}

}  // namespace platform::testing
