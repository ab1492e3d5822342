// The client tells the desktop of lines that come while its window is in the
// background. These tests never reach the session bus of whoever runs them.
#include <cstdlib>

namespace {
[[maybe_unused]] const int kNoSessionBus = setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
}  // namespace
