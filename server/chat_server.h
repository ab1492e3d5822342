// The server's main window and the program-wide state of its unit.
#pragma once

#include <atomic>
#include <utility>

#include "platform/vcl/Vcl.h"
#include "platform/winsock/WinSock.h"
#include "server/ChatRoom.h"
#include "server/ClientTable.h"
#include "server/RefusedConnections.h"
#include "server/WorkerCount.h"

// Socket notifications reach the main window as this message.
inline constexpr win::UINT WM_SOCKET = win::WM_USER + 1;
// A worker hands a connection whose name it refused to the main thread
// (wParam: the socket); the refused connections' own socket notifications.
inline constexpr win::UINT WM_REFUSE = win::WM_USER + 2;
inline constexpr win::UINT WM_REFUSED_SOCKET = win::WM_USER + 3;

class TForm1 : public vcl::TForm {
public:
    vcl::TButton* Button1 = nullptr;
    vcl::TRichEdit* RichEdit1 = nullptr;
    vcl::TListBox* ListBox1 = nullptr;

    void Button1Click(vcl::TObject* Sender);
    void FormDestroy(vcl::TObject* Sender);
    void FormCreate(vcl::TObject* Sender);

    explicit TForm1(vcl::TComponent* Owner);
    void Dispatch(void* Message) override;
    void WMAccept(vcl::TMessage& Message);
};

extern const vcl::FormData Form1Data;

extern TForm1* Form1;
// Written by the main thread on every accept notification, read by workers.
extern std::atomic<win::HWND> ServerWindow;
extern win::SOCKET ListenSocket;
extern win::CRITICAL_SECTION RequestLock;
extern win::CRITICAL_SECTION TableLock;

// Guarded by TableLock.
extern ClientTable ClientSockets;
// The user list with its owners; guarded by RequestLock. ListBox1 shows its names.
extern ChatRoom Users;
extern WorkerCount Workers;
// Turned away with a notice, waiting for the peer's end; main thread only.
extern RefusedConnections Refusals;

// Accept errors that are named in the log, in the order they are tested.
inline constexpr std::pair<int, const char*> AcceptErrorNames[] = {
    {win::WSANOTINITIALISED, "WSANOTINITIALISED"},
    {win::WSAENETDOWN, "WSAENETDOWN"},
    {win::WSAEFAULT, "WSAEFAULT"},
    {win::WSAEINTR, "WSAEINTR"},
    {win::WSAEINPROGRESS, "WSAEINPROGRESS"},
    {win::WSAEINVAL, "WSAEINVAL"},
    {win::WSAEMFILE, "WSAEMFILE"},
    {win::WSAENOBUFS, "WSAENOBUFS"},
    {win::WSAENOTSOCK, "WSAENOTSOCK"},
    {win::WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
    {win::WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
};

// Accept notifications go on (main window or worker): a further pending
// connection is reported at once. Ignored for a second after an accept error.
void RearmAccept();

// The number of users on the network's announcement follows the user list
// (a worker, after changing it).
void AnnounceUsers();

// The timer that re-arms accepting a second after an accept error.
inline constexpr win::UINT_PTR kAcceptRetryTimer = 1;
inline constexpr win::UINT kAcceptRetryDelay = 1000;
// The timer that ends the wait for refused connections.
inline constexpr win::UINT_PTR kRefusalTimer = 2;
