// The system's window services over the toolkit's forms.
#include <QApplication>

#include "VclApplicationImpl.h"
#include "VclFormImpl.h"
#include "VclWaylandAttention.h"
#include "WindowMainThread.h"
#include "VclMessageBox.h"
#include "WindowRegistry.h"

namespace win {

using platform::WindowRegistry;

HWND FindWindowA(const char* className, const char* windowName) {
    return WindowRegistry::Instance().Find(className, windowName);
}

// The handle is checked twice: here, so that an unknown window fails at once, and again when the
// queued task runs.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!WindowRegistry::Instance().Contains(window)) return FALSE;
    // Dispatched in posting order; dropped if the window is gone by then.
    const bool posted = platform::PostToMainThread([=] {
        // The task holds the handle, not the form, because the form may be destroyed between
        // posting and delivery.
        if (vcl::TForm* form = WindowRegistry::Instance().Find(window)) {
            vcl::TMessage delivered{message, wParam, lParam, 0};
            vcl::detail::CallEventHandler([&] { form->Dispatch(&delivered); });
        }
    });
    return posted ? TRUE : FALSE;
}

// Off the main thread, TRUE means that the request was queued for a window that existed at that
// moment. If the window has gone before the task runs, the second call finds no form and its FALSE
// reaches nobody.
BOOL DestroyWindow(HWND window) {
    if (!platform::IsMainThread()) {
        if (!WindowRegistry::Instance().Contains(window)) return FALSE;
        platform::PostToMainThread([window] { DestroyWindow(window); });
        return TRUE;
    }
    vcl::TForm* form = WindowRegistry::Instance().Find(window);
    if (form == nullptr) return FALSE;
    form->impl()->DestroySystemWindow(true);
    return TRUE;
}

void PostQuitMessage(int exitCode) { vcl::detail::QuitMessageLoop(exitCode); }

// The result is whether the window was active before the call, and an active window is left alone.
// From another thread the answer can't be known without waiting, so a known window gives FALSE
// there.
BOOL FlashWindow(HWND window, BOOL) {
    if (!WindowRegistry::Instance().Contains(window)) return FALSE;
    // May run later from the queue, so it captures the handle by value and looks the form up
    // afresh.
    auto flash = [window] {
        vcl::TForm* form = WindowRegistry::Instance().Find(window);
        // A registered form may have no widget at this moment, and then there is nothing to flash.
        if (form == nullptr || !form->impl()->window) return false;
        QWidget* widget = form->impl()->window;
        bool active = widget->isActiveWindow();
        if (!active) {
            QApplication::alert(widget);  // X11; nothing on Wayland
            vcl::detail::AskForAttention(widget);
        }
        return active;
    };
    if (platform::IsMainThread()) return flash() ? TRUE : FALSE;
    platform::PostToMainThread(flash);
    return FALSE;
}

// The owner window is ignored, and a null text or caption is shown as an empty string.
int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
    return platform::ShowMessageBox({text ? text : "", caption ? caption : "", type, false});
}

}  // namespace win
