// The icon of the running program for its windows and the taskbar, built
// into the program: the programs read no files at run time.
#pragma once

namespace platform {

// Sets the application's window icon and desktop entry to the server's or
// the client's, by the program's name. Call once the QApplication exists.
void UseAppIcon();

}  // namespace platform
