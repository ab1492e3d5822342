#include "AvahiThread.h"

#include <avahi-common/timeval.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace discovery {

AvahiThread::AvahiThread() {
    poll_ = avahi_threaded_poll_new();
    if (poll_ != nullptr) api_ = avahi_threaded_poll_get(poll_);
}

AvahiThread::~AvahiThread() {
    Stop();
    if (poll_ != nullptr) avahi_threaded_poll_free(poll_);
}

bool AvahiThread::Start() {
    running_ = poll_ != nullptr && avahi_threaded_poll_start(poll_) == 0;
    return running_;
}

void AvahiThread::Stop() {
    if (running_) avahi_threaded_poll_stop(poll_);
    running_ = false;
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
