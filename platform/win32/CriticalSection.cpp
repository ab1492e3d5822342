#include <mutex>

#include "platform/win32/Win32.h"

namespace win {

static std::recursive_mutex& LockOf(CRITICAL_SECTION* section) {
    return *static_cast<std::recursive_mutex*>(section->lock);
}

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->lock = new std::recursive_mutex; }

void EnterCriticalSection(CRITICAL_SECTION* section) { LockOf(section).lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { LockOf(section).unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete &LockOf(section);
    section->lock = nullptr;
}

}  // namespace win
