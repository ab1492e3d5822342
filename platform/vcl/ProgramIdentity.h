// Who the running program is to the desktop: fixed when it is built, so a
// renamed or installed binary still matches its launcher, dock entry and icon.
#pragma once

namespace vcl {

struct ProgramIdentity {
    const char* applicationName;  // also the class part of the window's WM_CLASS
    const char* wmInstance;       // the instance part of WM_CLASS
    const char* desktopId;        // the .desktop file's name without ".desktop"
    const char* iconName;         // an icon built into the program under this name
};

// Call before the toolkit starts (the programs' main() does). Without it the
// program goes by the name of its file, with no desktop entry and no icon.
void SetProgramIdentity(const ProgramIdentity& identity);

}  // namespace vcl
