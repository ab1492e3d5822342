// The programs' main(): their entry function, with no command line.
#include "platform/win32/Win32.h"

int main() {
    static char noCommandLine[] = "";
    return WinMain(nullptr, nullptr, noCommandLine, win::SW_SHOWNORMAL);
}
