// Posted window messages: any thread posts, the main thread hands each one to
// its form's Dispatch, in posting order. A message for a window that is gone
// by then is dropped.
#pragma once

#include <QObject>

#include "platform/win32/Win32.h"

namespace platform {

class WindowMessageQueue : public QObject {
public:
    // Main thread, once the toolkit runs.
    static void Start();
    // Any thread; false before Start.
    static bool Post(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

protected:
    bool event(QEvent* event) override;
};

}  // namespace platform
