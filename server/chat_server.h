// The server's main window unit: the form's data, listening and accepting on
// the main thread. What the workers share with it is in server/SharedState.h.
#pragma once

#include "platform/vcl/Vcl.h"
#include "platform/winsock/WinSock.h"
#include "server/SharedState.h"
#include "server/TForm1.h"

extern const vcl::FormData Form1Data;

extern win::SOCKET ListenSocket;
