// The programs' main(): their entry function, with no command line.
#include "platform/Win32.h"

int main() {
    static char noCommandLine[] = "";
    return WinMain(nullptr, nullptr, noCommandLine, win::SW_SHOWNORMAL);
}
