// A seam between a few calls of the layer and their outcome. Whoever
// installs an interceptor decides whether such a call fails, which version
// the socket library reports, and answers message boxes instead of the
// screen. With none installed (the programs install none) every call takes
// its ordinary course. Nothing else of the layer depends on who installs it.
#pragma once

#include <string>

#include "platform/win32/Win32.h"

namespace platform {

// The calls whose failure paths the programs handle. A failure asked for
// with code 0 fails with WSAENETDOWN (WSAStartup: WSASYSNOTREADY; CreateThread:
// ERROR_NOT_ENOUGH_MEMORY).
enum class Call {
    WSAStartup,      // fails with the code given (WSASYSNOTREADY if 0)
    Socket,
    Bind,
    Listen,
    Accept,
    Connect,
    AsyncSelect,     // WSAAsyncSelect
    EventSelect,     // WSAEventSelect
    CreateEvent,     // WSACreateEvent returns WSA_INVALID_EVENT
    CreateThread,    // CreateThread returns nullptr
};

// A message box about to be shown; texts Windows-1251.
struct MessageBoxRequest {
    std::string text, caption;
    unsigned flags = 0;
    bool fromApplication = false;  // TApplication::MessageBox rather than MessageBoxA
};

class Interceptor {
public:
    virtual ~Interceptor() = default;
    // True when this call is to fail; `errorCode` then holds the code.
    virtual bool Fails(Call call, int& errorCode) = 0;
    // True when WSAStartup is to report `version` instead of the one asked for.
    virtual bool ReportsVersion(win::WORD& version) = 0;
    // True when the box is answered here (`answer`) rather than shown.
    virtual bool Answers(const MessageBoxRequest& box, int& answer) = 0;
};

// Installs `interceptor` (nullptr: none). It must outlive every call of the
// layer, worker threads included. Thread-safe.
void Intercept(Interceptor* interceptor);
// The one installed, or nullptr.
Interceptor* CurrentInterceptor();

}  // namespace platform
