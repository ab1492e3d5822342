// The thread's last error with the reason the system gave for it, which
// ReportFailure writes out.
#pragma once

#include <string>

#include "platform/win32/Win32.h"

namespace platform {

// Sets the calling thread's last error (GetLastError) and its reason.
void SetLastError(win::DWORD code, std::string reason);
// The system's text for a POSIX error number ("Connection refused").
std::string SystemReason(int posixError);

}  // namespace platform
