// Handles one wake-up of a client's worker under RequestLock: sends what
// waits for the client, then reads one message: the user list, the log and
// the sends.
#pragma once

#include "platform/winsock/WinSock.h"
#include "server/SharedState.h"

enum class RequestResult {
    Handled,         // a message was read; more may wait
    NothingWaiting,  // the socket had nothing to read
    Ended,           // the departure has run and the socket is closed
    Leaving,         // the departure has run; the socket stays open until the
                     // message begun to it is finished (ClientTable::TakeLeaving,
                     // then RefusedConnections)
    Refused,         // refused and out of the table; it goes with what waits
                     // for it, the notice last, to RefusedConnections, which
                     // closes it after the peer's end
};

RequestResult ProcessRequest(win::SOCKET client) REQUIRES(RequestLock);
// The connection has not registered in time: closed without a word, under RequestLock.
RequestResult CloseSilent(win::SOCKET client) REQUIRES(RequestLock);
