// What the workers share with the main window: the two locks, the table of
// connections, the user list, the count of workers and their processor, the
// connections on their way out, and the window's few services a worker
// calls. All of it is set up before the first worker starts and goes after
// the last has ended.
#pragma once

#include <atomic>
#include <functional>

#include "locks/ThreadSafety.h"
#include "platform/win32/Win32.h"
#include "platform/winsock/WinSock.h"
#include "server/ChatRoom.h"
#include "server/ClientTable.h"
#include "server/RefusedConnections.h"
#include "server/SharedProcessor.h"
#include "server/WorkerCount.h"

// Written by the main thread on every accept notification, read by workers.
extern std::atomic<win::HWND> ServerWindow;
// A worker takes RequestLock for one request, and TableLock inside it to send;
// nothing takes RequestLock while it holds TableLock.
extern win::CRITICAL_SECTION RequestLock;
extern win::CRITICAL_SECTION TableLock ACQUIRED_AFTER(RequestLock);

extern ClientTable ClientSockets GUARDED_BY(TableLock);
// The table's stop flag is an atomic of its own, read without TableLock.
inline bool ServerStopping() NO_THREAD_SAFETY_ANALYSIS { return ClientSockets.Stopping(); }
// The user list with its owners. ListBox1 shows its names.
extern ChatRoom Users GUARDED_BY(RequestLock);
extern WorkerCount Workers;
// The processor the workers run on.
extern SharedProcessor WorkerProcessor;
// Connections on their way out: a worker hands them over and ends.
extern RefusedConnections Refusals;

// Accept notifications go on (main window or worker): a further pending
// connection is reported at once. Ignored for a second after an accept error.
void RearmAccept();

// Shows an error box (`box` shows it) unless one is open already: a lasting
// fault shows one box, not a pile of them; its stderr line tells each time.
// Any thread.
void ShowErrorBox(const std::function<void()>& box);

// The number of users on the network's announcement follows the user list
// (a worker, after changing it).
void AnnounceUsers();
