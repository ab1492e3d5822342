#include "AvahiThread.h"

#include <avahi-common/timeval.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace discovery {

AvahiThread::AvahiThread() {
    poll_ = avahi_simple_poll_new();
    if (poll_ != nullptr) api_ = avahi_simple_poll_get(poll_);
}

AvahiThread::~AvahiThread() {
    if (poll_ != nullptr) avahi_simple_poll_free(poll_);
}

bool AvahiThread::Start(std::shared_ptr<void> owner, std::function<void()> finish) {
    if (poll_ == nullptr) return false;
    try {
        std::thread([this, owner = std::move(owner), finish = std::move(finish)] {
            // Ends on Quit (1) or a failure of the poll (-1).
            while (avahi_simple_poll_iterate(poll_, -1) == 0) {
            }
            finish();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The poll looks at its quit flag after it has drained its wake-ups, so a
// Quit that lands at any point of an iteration ends the next wait.
void AvahiThread::Quit() {
    if (poll_ != nullptr) avahi_simple_poll_quit(poll_);
}

static timeval After(std::chrono::milliseconds delay) {
    timeval when;
    avahi_elapse_time(&when, static_cast<unsigned>(delay.count()), 0);
    return when;
}

AvahiTimeout* AvahiThread::NewTimer(std::chrono::milliseconds delay, AvahiTimeoutCallback callback,
                                    void* data) const {
    timeval when = After(delay);
    return api_->timeout_new(api_, &when, callback, data);
}

void AvahiThread::Rearm(AvahiTimeout* timer, std::chrono::milliseconds delay) const {
    timeval when = After(delay);
    api_->timeout_update(timer, &when);
}

void AvahiThread::Disarm(AvahiTimeout* timer) const { api_->timeout_update(timer, nullptr); }

void ReportLine(const std::string& what, const std::string& reason) {
    std::string line = std::string(program_invocation_short_name) + ": " + what + ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace discovery
