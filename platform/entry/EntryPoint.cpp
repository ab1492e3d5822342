// The programs' main(): their identity, then their entry function, with no command line.
#include <string_view>

#include "platform/vcl/ProgramIdentity.h"
#include "platform/win32/Win32.h"

// The X11 platform names the window class after the application.
static_assert(std::string_view(CHAT_WM_CLASS) == CHAT_APP_NAME);

int main() {
    vcl::SetProgramIdentity({CHAT_APP_NAME, CHAT_WM_INSTANCE, CHAT_DESKTOP_ID, CHAT_ICON_NAME});
    static char noCommandLine[] = "";
    return WinMain(nullptr, nullptr, noCommandLine, win::SW_SHOWNORMAL);
}
