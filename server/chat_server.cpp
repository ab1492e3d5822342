#include "server/chat_server.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "discovery/Discovery.h"
#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"
#include "server/ClientThread.h"
#include "server/DescriptorLimit.h"
#include "server/Locked.h"

using namespace win;
using namespace vcl;

// Socket notifications reach the main window as this message; connections
// handed over on their way out; their own socket notifications.
static constexpr UINT WM_SOCKET = WM_USER + 1;
static constexpr UINT WM_REFUSE = WM_USER + 2;
static constexpr UINT WM_REFUSED_SOCKET = WM_USER + 3;

// The timer that re-arms accepting a second after an accept error.
static constexpr UINT_PTR kAcceptRetryTimer = 1;
static constexpr UINT kAcceptRetryDelay = 1000;
// The timer that ends the wait for refused connections.
static constexpr UINT_PTR kRefusalTimer = 2;

// Accept errors that are named in the log, in the order they are tested.
static constexpr std::pair<int, const char*> AcceptErrorNames[] = {
    {WSANOTINITIALISED, "WSANOTINITIALISED"},
    {WSAENETDOWN, "WSAENETDOWN"},
    {WSAEFAULT, "WSAEFAULT"},
    {WSAEINTR, "WSAEINTR"},
    {WSAEINPROGRESS, "WSAEINPROGRESS"},
    {WSAEINVAL, "WSAEINVAL"},
    {WSAEMFILE, "WSAEMFILE"},
    {WSAENOBUFS, "WSAENOBUFS"},
    {WSAENOTSOCK, "WSAENOTSOCK"},
    {WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
    {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
};

TForm1* Form1 = nullptr;
std::atomic<HWND> ServerWindow = nullptr;
SOCKET ListenSocket = INVALID_SOCKET;
CRITICAL_SECTION RequestLock;
CRITICAL_SECTION TableLock;
ClientTable ClientSockets;
ChatRoom Users;
WorkerCount Workers;
SharedProcessor WorkerProcessor;
RefusedConnections Refusals(WM_REFUSE, WM_REFUSED_SOCKET, kRefusalTimer);

static constexpr auto kTitle = cp1251::Literal("Сервер");

// The server on the local network, from listening until the window goes.
// Made before the first worker starts, gone after the last has ended.
static std::unique_ptr<discovery::Announcer> Announcement;

const FormData Form1Data{
    .name = "Form1",
    .className = "TForm1",
    .caption = kTitle,
    .left = 192,
    .top = 107,
    .width = 544,
    .height = 375,
    .color = clBtnFace,
    .font = {.Name = "MS Sans Serif", .Height = -11, .Charset = DEFAULT_CHARSET, .Color = clWindowText},
    .pixelsPerInch = 96,
    .textHeight = 13,
    .onCreate = Method<&TForm1::FormCreate>,
    .onDestroy = Method<&TForm1::FormDestroy>,
    .controls =
        {
            {.name = "Button1",
             .field = Field<&TForm1::Button1>,
             .left = 16,
             .top = 16,
             .width = 217,
             .height = 25,
             .caption = cp1251::Literal("Запустить сервер"),
             .tabOrder = 0,
             .onClick = Method<&TForm1::Button1Click>},
            {.name = "RichEdit1",
             .field = Field<&TForm1::RichEdit1>,
             .left = 8,
             .top = 48,
             .width = 409,
             .height = 289,
             .lines = {""},
             .tabOrder = 1,
             .maxLines = chat::kKeptLines, .indentEntries = true,
             .accessibleName = cp1251::Literal("Журнал")},
            {.name = "ListBox1",
             .field = Field<&TForm1::ListBox1>,
             .left = 424,
             .top = 48,
             .width = 105,
             .height = 289,
             .tabOrder = 2,
             .itemHeight = 13,
             .accessibleName = cp1251::Literal("Пользователи")},
        },
};

TForm1::TForm1(TComponent* Owner) : TForm(Owner, Form1Data) {}

void TForm1::FormCreate(TObject*) {
    ServerWindow = FindWindowA("TForm1", kTitle.c_str());
    InitializeCriticalSection(&RequestLock);
    InitializeCriticalSection(&TableLock);
}

void TForm1::FormDestroy(TObject*) {
    // The workers end before the locks they use go away.
    {
        Locked table(TableLock);
        ClientSockets.Stop();
    }
    Workers.WaitForNone();
    Refusals.CloseAll();
    ReleaseReserve();
    Announcement.reset();
    {
        Locked table(TableLock);
        ClientSockets.CloseAll();
    }
    if (ListenSocket != INVALID_SOCKET) closesocket(ListenSocket);
    WSACleanup();
    DeleteCriticalSection(&RequestLock);
    DeleteCriticalSection(&TableLock);
    PostQuitMessage(0);
}

static const std::string kPort = std::to_string(chat::SERVER_PORT);

static void StartupFailed(const char* caption, const std::string& step) {
    ReportFailure(step.c_str());
    MessageBoxA(nullptr, "Windows Socket Error", caption, MB_ICONERROR);
    Form1->Close();
}

void TForm1::Button1Click(TObject*) {
    Button1->SetVisible(false);

    // Version 2.0 (0x0002: the major number in the low byte), a second start
    // over WinMain's 1.1, as the Windows server makes it; the version granted
    // is not looked at, and a refusal leaves the window open with one log line
    // (ServerStartTest: version_two_that_does_not_start_leaves_the_window_open...).
    WSADATA wsaData;
    if (WSAStartup(0x0002, &wsaData) != 0) {
        RichEdit1->SetText("Can't startup Windows Sockets\n");
        return;
    }
    ListenSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (ListenSocket == INVALID_SOCKET) return StartupFailed("socket error. Application failed", "create a socket");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = INADDR_ANY;
    address.sin_port = htons(chat::SERVER_PORT);
    if (bind(ListenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        return StartupFailed("bind error. Application failed", "bind to port " + kPort);
    // A queue of one, as the Windows server listens: the main thread accepts
    // one connection at a time, and a peer that finds the queue full has its
    // connect retried by its system (ServerStartTest: listens_with_a_queue_of_one).
    if (listen(ListenSocket, 1) == SOCKET_ERROR) return StartupFailed("listen error. Application failed", "listen on port " + kPort);

    ServerWindow = FindWindowA("TForm1", kTitle.c_str());
    if (WSAAsyncSelect(ListenSocket, ServerWindow, WM_SOCKET, FD_ACCEPT) == SOCKET_ERROR)
        return StartupFailed("WSAAsyncSelect error. Application failed", "ask for connection notices");
    ReserveDescriptor();
    ReportListening(chat::SERVER_PORT);
    Announcement = std::make_unique<discovery::Announcer>("Halvern — ", chat::SERVER_PORT, ClientTable::kSlots,
                                                          ListBox1->Items()->Count());
}

void AnnounceUsers() {
    if (Announcement) Announcement->SetUsers(Form1->ListBox1->Items()->Count());
}

// Set from an accept error until its retry: workers' re-arms then do nothing,
// so a lasting error is met at most once a second.
static std::atomic<bool> acceptResting = false;
// The descriptor table was full at the last accept (main thread).
static bool descriptorsOut = false;

static void RetryAccept() {
    KillTimer(ServerWindow, kAcceptRetryTimer);
    acceptResting = false;
    RearmAccept();
}

void TForm1::Dispatch(void* Message) {
    auto* message = static_cast<TMessage*>(Message);
    if (message->Msg == WM_SOCKET)
        WMAccept(*message);
    else if (message->Msg == WM_TIMER && message->WParam == kAcceptRetryTimer)
        RetryAccept();
    else if (message->Msg == WM_REFUSE)
        Refusals.TakeHanded(ServerWindow);
    else if (message->Msg == WM_REFUSED_SOCKET)
        Refusals.Notified(message->WParam);
    else if (message->Msg == WM_TIMER && message->WParam == kRefusalTimer)
        Refusals.Expire();
    else
        TForm::Dispatch(Message);
}

void RearmAccept() {
    if (!acceptResting) WSAAsyncSelect(ListenSocket, ServerWindow, WM_SOCKET, FD_ACCEPT);
}

// An error box is open, on whichever thread.
static std::atomic<bool> errorBoxOpen = false;

void ShowErrorBox(const std::function<void()>& box) {
    if (errorBoxOpen.exchange(true)) return;
    box();
    errorBoxOpen = false;
}

static void StartWorker(SOCKET client) {
    auto* start = new ThreadStart{nullptr, client};
    Workers.Started();
    HANDLE thread = CreateThread(nullptr, 0, ClientThread, start, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        Workers.Finished();
        delete start;
        ReportFailure("start a worker thread");
        // Without a reader the connection would hold its slot for good: it
        // goes, and the next one may take the slot.
        {
            Locked table(TableLock);
            ClientSockets.Remove(client, ClientTable::Ending::Departure);
            ClientSockets.TakeLeaving(client);
        }
        closesocket(client);
        ShowErrorBox([] {
            Application->MessageBox(cp1251::Literal("Ошибка").c_str(),
                                    cp1251::Literal("Ошибка создания потока").c_str(), MB_OK);
        });
        return;
    }
    start->thread = thread;  // the worker takes the record over once it runs
    ResumeThread(thread);
}

void TForm1::WMAccept(TMessage&) {
    // Looked up anew at every accept, as in FormCreate and at the start: the
    // notifications and the workers' posts go to the window the system finds as
    // the server ("TForm1", "Сервер"), the same one an operator's tool finds
    // by that title (ServerStartTest: window_is_built_from_its_form_data).
    ServerWindow = FindWindowA("TForm1", kTitle.c_str());
    if (WSAAsyncSelect(ListenSocket, ServerWindow, 0, FD_ACCEPT) != 0) {
        ReportFailure("suspend accepting");
        MessageBoxA(nullptr, "Windows Socket Error", "accept error. Application failed", MB_ICONERROR);
        WSAAsyncSelect(ListenSocket, ServerWindow, 0, 0);
        DestroyWindow(ServerWindow);
        return;
    }

    sockaddr_in peer;
    int peerLength = sizeof peer;
    SOCKET client = accept(ListenSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (client == INVALID_SOCKET) {
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return RearmAccept();  // nothing was pending
        // A full descriptor table (EMFILE, ENFILE) is told once until a
        // connection is accepted again.
        const bool tableFull = error == WSAEMFILE;
        if (!tableFull || !descriptorsOut) {
            for (const auto& [code, name] : AcceptErrorNames)
                if (code == error) {
                    RichEdit1->Lines()->Add(name);
                    break;
                }
            ReportFailure("accept a connection");
        }
        // No box then: drawing one needs descriptors the table cannot give,
        // and the window would hang in it. The pending connection is taken
        // through the reserve and closed, and accepting goes on.
        if (tableFull) {
            descriptorsOut = true;
            if (ShedConnection(ListenSocket)) return RearmAccept();
        }
        acceptResting = true;
        // "222" in front, unlike every other box: the text the Windows server
        // shows for a failed accept, which its operators know it by
        // (ServerStartTest: accept_error_is_appended_to_the_log_and_shown).
        if (!tableFull)
            ShowErrorBox(
                [] { MessageBoxA(nullptr, "222Windows Socket Error", "accept error. Application failed", MB_ICONERROR); });
        // Also with nobody connected, whose event would re-arm it.
        SetTimer(ServerWindow, kAcceptRetryTimer, kAcceptRetryDelay, nullptr);
        return;
    }
    descriptorsOut = false;

    bool stored;
    {
        Locked table(TableLock);
        stored = ClientSockets.Insert(client);
    }
    if (!stored) {
        ClientSlot refused(client);
        refused.Send(chat::ChatText(chat::kServerFull));
        Refusals.Take(std::move(refused), ServerWindow);
        RichEdit1->Lines()->Add(chat::kServerFull);
        return RearmAccept();
    }
    // A peer that vanishes without a word is noticed and departs.
    BOOL on = TRUE;
    setsockopt(client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    StartWorker(client);
    RearmAccept();
}
