/*
 * Maps numeric window handles to forms, in the order the forms were added. Add issues a handle,
 * Remove forgets it, and the look-ups search the list from the front under the same mutex.
 */
#include "WindowRegistry.h"

#include <algorithm>

#include "VclText.h"
#include "locks/MutexLock.h"

namespace platform {

WindowRegistry& WindowRegistry::Instance() {
    // Never destroyed: worker threads may still post while the process exits.
    static auto* registry = new WindowRegistry;
    return *registry;
}

win::HWND WindowRegistry::Add(vcl::TForm* form, std::string className, std::string title) {
    locks::MutexLock lock(mutex_);
    // The first handle is 0x10004, the next 0x10008. Removal does not give numbers back, so a
    // stale handle does not match a later window.
    lastHandle_ += 4;
    auto handle = reinterpret_cast<win::HWND>(lastHandle_);
    entries_.push_back({handle, form, std::move(className), std::move(title)});
    return handle;
}

void WindowRegistry::Remove(win::HWND handle) {
    locks::MutexLock lock(mutex_);
    // A handle that is unknown or already removed matches no entry, and nothing happens.
    std::erase_if(entries_, [&](const Entry& e) { return e.handle == handle; });
}

bool WindowRegistry::Contains(win::HWND handle) const { return Find(handle) != nullptr; }

vcl::TForm* WindowRegistry::Find(win::HWND handle) const {
    locks::MutexLock lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.handle == handle; });
    return it != entries_.end() ? it->form : nullptr;
}

win::HWND WindowRegistry::Find(const char* className, const char* title) const {
    locks::MutexLock lock(mutex_);
    for (const Entry& e : entries_) {
        // A null argument skips its test, so with both null the oldest remaining window is
        // returned.
        if (className != nullptr && !text::EqualIgnoringCase(e.className, className)) continue;
        if (title != nullptr && !text::EqualIgnoringCase(e.title, title)) continue;
        return e.handle;
    }
    return nullptr;
}

}  // namespace platform
