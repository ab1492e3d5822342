// Message boxes: answered by an installed interceptor if it takes them,
// otherwise a real modal box on the main thread. A worker thread waits for the answer
// while the main thread goes on with its event loop.
#pragma once

#include "platform/win32/Interception.h"

namespace platform {

int ShowMessageBox(const MessageBoxRequest& box);

}  // namespace platform
