// Message boxes: handed to the test presenter when one is set, otherwise a
// real modal box on the main thread. A worker thread waits for the answer
// while the main thread goes on with its event loop.
#pragma once

#include "platform/Testing.h"

namespace platform {

int ShowMessageBox(const testing::MessageBoxCall& call);

}  // namespace platform
