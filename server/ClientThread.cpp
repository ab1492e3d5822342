#include "server/ClientThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "server/Locked.h"
#include "server/ProcessRequest.h"
#include "server/SharedState.h"

using namespace win;

static void Unwatch(SOCKET client, WSAEVENT event) {
    {
        Locked table(TableLock);
        ClientSockets.Unwatch(client);
    }
    WSACloseEvent(event);
}

std::atomic<DWORD> RegistrationTime = kRegistrationTime;

static DWORD Until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

static void Serve(void* parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    SOCKET client = start->client;
    CloseHandle(start->thread);
    delete start;

    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) {
        ReportFailure("create a socket event");
        ShowErrorBox([] { MessageBoxA(nullptr, "Windows Socket Error", "WSACreateEvent Error", MB_ICONERROR); });
        return;
    }
    // FD_WRITE: the socket has room again for what waits in the queue.
    if (WSAEventSelect(client, event, FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
        ReportFailure("select socket events");
        ShowErrorBox([] { MessageBoxA(nullptr, "Windows Socket Error", "WSASelectEvent Error", MB_ICONERROR); });
        WSACloseEvent(event);
        return;
    }
    {
        Locked table(TableLock);
        ClientSockets.Watch(client, event);
    }

    // Until it has a name, the worker also watches the clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RegistrationTime.load());
    bool named = false;
    for (;;) {
        DWORD result = WSAWaitForMultipleEvents(1, &event, FALSE, named ? WSA_INFINITE : Until(deadline), FALSE);
        RequestResult request;
        if (result == WSA_WAIT_TIMEOUT) {
            Locked requests(RequestLock);
            request = CloseSilent(client);
            // Only a connection with a name stays open: it waits without a time-out now.
            named = named || Users.Registered(client);
        } else {
            WSAResetEvent(event);
            if (result != WSA_WAIT_EVENT_0 || ServerStopping()) {
                Unwatch(client, event);
                return;
            }
            // One receive per wake-up: the socket signals again while data is
            // left, so no extra receive is spent finding it empty.
            Locked requests(RequestLock);
            request = ProcessRequest(client);
            named = named || Users.Registered(client);  // a name, once held, stays until the end
            bool open = request == RequestResult::Handled || request == RequestResult::NothingWaiting;
            // Talking without registering does not buy time.
            if (open && !named && std::chrono::steady_clock::now() >= deadline) request = CloseSilent(client);
        }
        RearmAccept();
        if (request == RequestResult::Leaving || request == RequestResult::Refused) {
            std::optional<ClientSlot> rest;
            {
                Locked table(TableLock);
                rest = ClientSockets.TakeLeaving(client);
            }
            WSACloseEvent(event);
            // The main thread sends the rest, ends the stream in order and
            // waits for the peer's end, without a thread of its own.
            if (ServerStopping())
                closesocket(client);
            else
                Refusals.Hand(rest ? std::move(*rest) : ClientSlot(client), ServerWindow);
            return;
        }
        if (request == RequestResult::Ended) {
            // The slot is gone and the socket closed: nothing of the table is ours now.
            WSACloseEvent(event);
            return;
        }
    }
}

DWORD ClientThread(void* parameter) {
    WorkerProcessor.Join();
    Serve(parameter);
    WorkerProcessor.Leave();
    Workers.Finished();  // the last thing: the shutdown may delete the locks now
    return 0;
}
