// The main thread: the one that runs the event loop and owns every window.
#pragma once

#include <functional>

namespace platform {

// True on the thread that started the toolkit (and on any thread before it started).
bool IsMainThread();
// Runs `task` on the main thread: at once when called there, queued otherwise.
void RunOnMainThread(std::function<void()> task);
// Always queued, also from the main thread, in posting order; false (and
// dropped) before the toolkit has started.
bool PostToMainThread(std::function<void()> task);

}  // namespace platform
