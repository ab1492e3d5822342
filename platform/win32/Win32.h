// The system services that the programs call: windows found by class and
// title, posted window messages, message boxes, threads and critical
// sections. Stand-ins with the behaviour the programs rely on; the names are
// the ones the programs use. Everything here may be called from any thread
// unless it says otherwise.
//
// Implemented in platform/win32/ (threads, events, critical sections,
// modules) and platform/window/ (windows, posted messages, message boxes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "locks/ThreadSafety.h"

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT = unsigned int;
using u_short = unsigned short;
using u_long = unsigned long;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }
constexpr BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return static_cast<BYTE>(w >> 8); }

// A top-level window: one per form. Stays a valid value after the window is
// destroyed; calls on a destroyed window fail quietly.
struct HWND__;
using HWND = HWND__*;

// A kernel object: a thread or an event.
struct KernelObject;
using HANDLE = KernelObject*;

struct HMODULE__;
using HMODULE = HMODULE__*;

inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

// Message box flags and answers.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr int IDOK = 1;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// The top-level window of this process with that form class name ("TForm1")
// and title; nullptr if there is none. Titles are Windows-1251.
HWND FindWindowA(const char* className, const char* windowName);

// Queues a message for the window; it reaches the form's Dispatch on the main
// thread, in posting order. FALSE if the window does not exist (any more).
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys the window's system window: its form's OnDestroy runs (once),
// the window disappears. The form object itself lives on. Main thread only.
BOOL DestroyWindow(HWND window);

// Timers: every `elapse` milliseconds WM_TIMER (wParam = the id) reaches
// the window's Dispatch on the main thread, until KillTimer. Setting an id
// that runs already restarts it with the new elapse. Only window timers: the
// callback must be nullptr. Returns the id, 0 if the window does not exist.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);

// Ends the message loop of TApplication::Run with this exit code.
void PostQuitMessage(int exitCode);

// Asks for attention (the taskbar entry flashes) while the window is inactive.
BOOL FlashWindow(HWND window, BOOL invert);

// A modal message box; texts are Windows-1251. Callable from any thread: a
// worker waits for the answer while the main window goes on working.
// No owner window is supported (pass nullptr). Returns IDOK.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// The calling thread's last error: the code of its last call that failed,
// the socket calls' included (WSAGetLastError reads the same).
DWORD GetLastError();
void SetLastError(DWORD code);
// Writes one line to stderr: the program's name, the step that failed and
// the reason of the thread's last error, e.g.
// "Halvern: bind to port 5000: Address already in use".
void ReportFailure(const char* step);
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;

// Nothing needs loading here: succeeds with a non-null module.
HMODULE LoadLibraryA(const char* fileName);

// Threads. A thread's handle is released with CloseHandle while the thread
// runs on; WaitForSingleObject waits for its end.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

HANDLE CreateThread(void* securityAttributes, std::size_t stackSize, LPTHREAD_START_ROUTINE startAddress,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);

// The calling thread's own handle, which needs no closing: only
// SetThreadAffinityMask takes it.
HANDLE GetCurrentThread();

// Processors are numbered from 0 within a group of 64; a thread runs in one
// group. The number of the one the calling thread runs on now.
using DWORD_PTR = std::uintptr_t;
DWORD GetCurrentProcessorNumber();
// From now on the thread runs only on the processors of its group that the
// mask names. Returns the mask before, or 0 on failure (GetLastError).
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;

// Critical sections: recursive, like the ones the programs were written for.
// A lock to clang's analysis, which takes none twice all the same.
struct CAPABILITY("critical section") CRITICAL_SECTION {
    void* lock = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section) ACQUIRE(*section);
void LeaveCriticalSection(CRITICAL_SECTION* section) RELEASE(*section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

using HINSTANCE = HMODULE;
using LPSTR = char*;
inline constexpr int SW_SHOWNORMAL = 1;

}  // namespace win

// The program's entry function, defined by each program. The layer's main()
// starts it with empty arguments: the programs read no command line.
#define WINAPI
int WINAPI WinMain(win::HINSTANCE instance, win::HINSTANCE previousInstance, win::LPSTR commandLine, int showCommand);
