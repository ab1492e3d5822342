/*
 * Lets a test wait without freezing the Qt application: events and timers go on being handled by a
 * local event loop while time passes. Both waits initialize the application object before that
 * loop runs.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/vcl/Vcl.h"
#include "testing/inprocess/Testing.h"

namespace platform::testing {
namespace {

void RunLoopFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    vcl::Application->Initialize();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        // Slices of at most 5 ms, the last one cut to what is left: 12 ms runs as about 5, 5 and
        // 2.
        RunLoopFor(std::min(left, std::chrono::milliseconds(5)));
    }
    return true;
}

void Pump(std::chrono::milliseconds duration) {
    vcl::Application->Initialize();
    RunLoopFor(duration);
}

}  // namespace platform::testing
