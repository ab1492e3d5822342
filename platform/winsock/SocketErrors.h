#pragma once

namespace platform {

// The socket library's number for a POSIX errno value.
int WsaErrorOf(int posixError);

}  // namespace platform
