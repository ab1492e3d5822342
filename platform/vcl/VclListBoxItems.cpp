/*
 * Gives a list box's entries the TStrings interface, over the model in the control. Each change is
 * made twice under the control's lock: in items, which readers see at once, and in itemChanges,
 * which the screen has yet to follow. Changed comes last, as it may release the lock.
 */
#include "VclListBoxItems.h"

#include "VclText.h"

namespace vcl {

using Change = TControl::Impl::ItemChange;

int ListBoxItems::Add(const AnsiString& text) {
    locks::MutexLock lock(control_.mutex);
    control_.items.push_back(text);
    control_.itemChanges.push_back({Change::Add, 0, text});
    // Taken before Changed, since another thread may alter the list once the lock is released. The
    // third entry gives 2.
    int index = static_cast<int>(control_.items.size()) - 1;
    control_.Changed(lock);
    return index;
}

int ListBoxItems::Count() const {
    locks::MutexLock lock(control_.mutex);
    return static_cast<int>(control_.items.size());
}

AnsiString ListBoxItems::Get(int index) const {
    locks::MutexLock lock(control_.mutex);
    if (index < 0 || index >= static_cast<int>(control_.items.size())) return {};
    return control_.items[static_cast<std::size_t>(index)];
}

void ListBoxItems::Delete(int index) {
    locks::MutexLock lock(control_.mutex);
    if (index < 0 || index >= static_cast<int>(control_.items.size())) return;
    control_.items.erase(control_.items.begin() + index);
    // The index counts in the list as it stood at this moment, so the changes must be replayed in
    // order: deleting 0 twice from A, B, C leaves C.
    control_.itemChanges.push_back({Change::Delete, index, {}});
    control_.Changed(lock);
}

void ListBoxItems::Clear() {
    locks::MutexLock lock(control_.mutex);
    control_.items.clear();
    // Replaces the changes still waiting, as their entries are gone anyway.
    control_.itemChanges.assign(1, {Change::Clear, 0, {}});
    control_.Changed(lock);
}

int ListBoxItems::IndexOf(const AnsiString& text) const {
    locks::MutexLock lock(control_.mutex);
    for (std::size_t i = 0; i < control_.items.size(); ++i)
        if (platform::text::EqualIgnoringCase(control_.items[i], text)) return static_cast<int>(i);
    return -1;
}

AnsiString ListBoxItems::GetText() const {
    locks::MutexLock lock(control_.mutex);
    AnsiString text;
    // CR LF stands between entries, with none after the last.
    for (std::size_t i = 0; i < control_.items.size(); ++i) text += (i > 0 ? "\r\n" : "") + control_.items[i];
    return text;
}

void ListBoxItems::SetText(const AnsiString& text) {
    locks::MutexLock lock(control_.mutex);
    control_.items.clear();
    control_.itemChanges.assign(1, {Change::Clear, 0, {}});
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t crlf = text.find("\r\n", begin);
        std::size_t end = crlf == AnsiString::npos ? text.size() : crlf;
        control_.items.push_back(text.substr(begin, end - begin));
        control_.itemChanges.push_back({Change::Add, 0, control_.items.back()});
        // Steps over the CR LF. "a\r\n\r\nb" gives "a", an empty entry and "b"; a CR LF at the
        // very end adds no further entry, and an empty text leaves the list empty.
        begin = crlf == AnsiString::npos ? text.size() : crlf + 2;
    }
    control_.Changed(lock);
}

}  // namespace vcl
