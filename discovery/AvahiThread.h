// The thread on which a discoverer talks to the Avahi daemon: the library's
// simple poll, run on a detached thread of its own. Every callback of the
// client library runs there; other threads touch the library only before
// Start. Ending never waits: a thread caught in a call to a daemon that does
// not answer ends when the call gives up, and no one waits for it.
#pragma once

#include <avahi-common/simple-watch.h>
#include <avahi-common/watch.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace discovery {

class AvahiThread {
public:
    AvahiThread();   // Poll() is null when the poll could not be made
    ~AvahiThread();  // frees the poll; the thread has ended or never started
    AvahiThread(const AvahiThread&) = delete;
    AvahiThread& operator=(const AvahiThread&) = delete;

    const AvahiPoll* Poll() const { return api_; }
    // Runs the poll until Quit, then `finish` on the thread (it frees the
    // library's objects). `owner` holds this object and what the callbacks
    // use alive until then. False if no thread could be started.
    bool Start(std::shared_ptr<void> owner, std::function<void()> finish);
    // Any thread; never waits.
    void Quit();

    // Timers of the poll: one that fires `delay` from now, re-armed, stopped.
    AvahiTimeout* NewTimer(std::chrono::milliseconds delay, AvahiTimeoutCallback callback, void* data) const;
    void Rearm(AvahiTimeout* timer, std::chrono::milliseconds delay) const;
    void Disarm(AvahiTimeout* timer) const;

private:
    AvahiSimplePoll* poll_ = nullptr;
    const AvahiPoll* api_ = nullptr;
};

// "<program>: <what>: <reason>" on stderr, in one write.
void ReportLine(const std::string& what, const std::string& reason);

}  // namespace discovery
