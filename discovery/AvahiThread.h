// The thread on which a discoverer talks to the Avahi daemon: Avahi's own
// threaded poll. Every callback of the client library runs on it; other
// threads touch the library only before Start and after Stop.
#pragma once

#include <avahi-common/thread-watch.h>
#include <avahi-common/watch.h>

#include <chrono>
#include <string>

namespace discovery {

class AvahiThread {
public:
    AvahiThread();   // Poll() is null when the poll could not be made
    ~AvahiThread();  // stops the thread if it runs
    AvahiThread(const AvahiThread&) = delete;
    AvahiThread& operator=(const AvahiThread&) = delete;

    const AvahiPoll* Poll() const { return api_; }
    bool Start();
    // Ends the thread, waiting for a callback that runs; then the caller owns
    // the library's objects and frees them.
    void Stop();

    // A timer of the poll that fires `delay` from now (stopped: Rearm(t, nullopt)).
    AvahiTimeout* NewTimer(std::chrono::milliseconds delay, AvahiTimeoutCallback callback, void* data) const;
    void Rearm(AvahiTimeout* timer, std::chrono::milliseconds delay) const;
    void Disarm(AvahiTimeout* timer) const;

private:
    AvahiThreadedPoll* poll_ = nullptr;
    const AvahiPoll* api_ = nullptr;
    bool running_ = false;
};

// "<program>: not announced on the network: <reason>" and the like, in one write.
void ReportLine(const std::string& what, const std::string& reason);

}  // namespace discovery
