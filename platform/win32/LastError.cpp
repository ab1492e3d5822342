/*
 * Holds a code and a reason text per thread, so one thread's failure never overwrites another's.
 * ReportFailure prefers the text and falls back to the code.
 */
#include "LastError.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>

namespace {

struct LastError {
    win::DWORD code = 0;
    std::string reason;
};

thread_local LastError last;

}  // namespace

namespace platform {

void SetLastError(win::DWORD code, std::string reason) { last = {code, std::move(reason)}; }

std::string SystemReason(int posixError) {
    // Null for a number the C library does not know.
    const char* text = strerrordesc_np(posixError);
    return text ? text : "error " + std::to_string(posixError);
}

}  // namespace platform

namespace win {

DWORD GetLastError() { return last.code; }

// Clears the reason too, lest an older text be reported with the new code: after code 8 the report
// says "error 8".
void SetLastError(DWORD code) { last = {code, {}}; }

void ReportFailure(const char* step) {
    std::string reason = last.reason;
    if (reason.empty()) reason = last.code != 0 ? "error " + std::to_string(last.code) : "unknown error";
    // One write, so that lines of several threads do not mix.
    std::string line = std::string(program_invocation_short_name) + ": " + (step ? step : "") + ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace win
