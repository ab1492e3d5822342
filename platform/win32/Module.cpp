/*
 * Loads nothing; the address of a static byte serves as the non-null module.
 */
#include "platform/win32/Win32.h"

namespace win {

HMODULE LoadLibraryA(const char*) {
    static char module;
    return reinterpret_cast<HMODULE>(&module);
}

}  // namespace win
