// The window handles of this process's forms. A handle is a number, never a
// pointer to the form, so it stays a harmless value after its window is gone;
// every lookup goes through the lock, from any thread.
#pragma once

#include <string>
#include <vector>

#include "locks/Mutex.h"
#include "locks/ThreadSafety.h"
#include "platform/win32/Win32.h"

namespace vcl {
class TForm;
}

namespace platform {

class WindowRegistry {
public:
    static WindowRegistry& Instance();

    win::HWND Add(vcl::TForm* form, std::string className, std::string title);
    void Remove(win::HWND handle);
    bool Contains(win::HWND handle) const;
    // The form itself: main thread only, where forms are created and destroyed.
    vcl::TForm* Find(win::HWND handle) const;
    // The first window with this class name and title, both without regard to
    // case; nullptr matches any.
    win::HWND Find(const char* className, const char* title) const;

private:
    struct Entry {
        win::HWND handle;
        vcl::TForm* form;
        std::string className, title;
    };
    mutable locks::Mutex mutex_;
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
    std::uintptr_t lastHandle_ GUARDED_BY(mutex_) = 0x10000;
};

}  // namespace platform
