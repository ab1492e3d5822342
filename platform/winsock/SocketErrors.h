#pragma once

#include <string>

namespace platform {

// The socket library's number for a POSIX errno value.
int WsaErrorOf(int posixError);
// The system's reason for a socket library error ("Connection refused").
std::string ReasonOf(int wsaError);

}  // namespace platform
