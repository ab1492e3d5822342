#include "VclMemoLines.h"

#include <chrono>
#include <deque>
#include <string_view>

#include "VclText.h"

namespace vcl {
namespace {

struct Line {
    std::size_t begin, end, next;  // its text is [begin, end); the following line starts at next
};

// Calls visit(index, line) for every counted line until it returns false.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
    std::size_t begin = 0;
    for (int index = 0; begin < text.size(); ++index) {
        std::size_t crlf = text.find("\r\n", begin);
        Line line = crlf == std::string_view::npos ? Line{begin, text.size(), text.size()}
                                                   : Line{begin, crlf, crlf + 2};
        if (!visit(index, line)) return;
        begin = line.next;
    }
}

int CountLines(std::string_view text) {
    int count = 0;
    ForEachLine(text, [&](int, const Line&) { return ++count, true; });
    return count;
}

// Counting is kept up with appends, so a long log is not walked for every line.
int CachedCount(TControl::Impl& control) REQUIRES(control.mutex) {
    if (control.lineCount < 0) control.lineCount = CountLines(control.text);
    return control.lineCount;
}

int CountBreaks(std::string_view text) {
    int breaks = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string_view::npos; at += 2) ++breaks;
    return breaks;
}

bool FindLine(std::string_view text, int index, Line& found) {
    bool hit = false;
    ForEachLine(text, [&](int i, const Line& line) {
        if (i == index) found = line, hit = true;
        return i < index;
    });
    return hit;
}

// The lines of a bounded memo's entries, kept up with its text. A text
// replaced as a whole counts as one entry per line.
std::deque<int>& EntryLines(TControl::Impl& control) REQUIRES(control.mutex) {
    if (control.entryLines.empty()) control.entryLines.assign(static_cast<std::size_t>(CachedCount(control)), 1);
    return control.entryLines;
}

// Beyond its bound a memo drops its oldest lines, a tenth of the bound at
// once: the text and the screen are cut once per chunk, not once per line.
// It cuts between entries only: the further lines of a cut entry would head
// the log as lines of their own. Returns how many lines went.
int KeepBound(TControl::Impl& control) REQUIRES(control.mutex) {
    if (control.maxLines <= 0 || CachedCount(control) <= control.maxLines) return 0;
    const int keep = control.maxLines - control.maxLines / 10;
    std::deque<int>& entries = EntryLines(control);
    int gone = 0;
    while (control.lineCount - gone > keep && entries.size() > 1) {
        gone += entries.front();
        entries.pop_front();
    }
    control.text.erase(0, MemoLines::LineStart(control.text, gone));
    control.lineCount -= gone;
    if (!(control.dirty & TControl::Impl::kText)) control.trimmed += gone;
    return gone;
}

}  // namespace

std::size_t MemoLines::LineStart(std::string_view text, int lines) {
    std::size_t at = 0;
    for (int i = 0; i < lines && at < text.size(); ++i) {
        std::size_t crlf = text.find("\r\n", at);
        at = crlf == std::string_view::npos ? text.size() : crlf + 2;
    }
    return at;
}

int MemoLines::Add(const AnsiString& line, bool highlighted) {
    locks::MutexLock lock(control_.mutex);
    AnsiString& text = control_.text;
    int index = CachedCount(control_);
    const int breaks = CountBreaks(line);
    const std::size_t from = text.size();
    const std::size_t entry = !text.empty() && !text.ends_with("\r\n") ? 2 : 0;
    if (entry > 0) text += "\r\n";
    text += line;
    text += "\r\n";
    if (control_.maxLines > 0) EntryLines(control_).push_back(1 + breaks);
    control_.lineCount = index + 1 + breaks;
    if (!(control_.dirty & TControl::Impl::kText)) {
        control_.entries.push_back({control_.appended.size() + entry, std::chrono::system_clock::now(), highlighted});
        control_.appended.append(text, from);
    }
    index -= KeepBound(control_);
    control_.scrollToEnd = true;
    control_.Changed(lock);
    return index;
}

int MemoLines::Count() const {
    locks::MutexLock lock(control_.mutex);
    return CachedCount(control_);
}

AnsiString MemoLines::Get(int index) const {
    locks::MutexLock lock(control_.mutex);
    Line line{};
    if (!FindLine(control_.text, index, line)) return {};
    return control_.text.substr(line.begin, line.end - line.begin);
}

void MemoLines::Delete(int index) {
    locks::MutexLock lock(control_.mutex);
    Line line{};
    if (!FindLine(control_.text, index, line)) return;
    control_.text.erase(line.begin, line.next - line.begin);
    control_.lineCount = -1;
    control_.entryLines.clear();
    control_.dirty |= TControl::Impl::kText;
    control_.ForgetScreenChanges();
    control_.Changed(lock);
}

void MemoLines::Clear() { SetText({}); }

int MemoLines::IndexOf(const AnsiString& wanted) const {
    locks::MutexLock lock(control_.mutex);
    std::string_view text = control_.text;
    int found = -1;
    ForEachLine(text, [&](int i, const Line& line) {
        if (platform::text::EqualIgnoringCase(text.substr(line.begin, line.end - line.begin), wanted)) found = i;
        return found < 0;
    });
    return found;
}

AnsiString MemoLines::GetText() const {
    locks::MutexLock lock(control_.mutex);
    return control_.text;
}

void MemoLines::SetText(const AnsiString& text) {
    locks::MutexLock lock(control_.mutex);
    control_.text = text;
    control_.lineCount = -1;
    control_.entryLines.clear();
    control_.dirty |= TControl::Impl::kText;
    control_.ForgetScreenChanges();
    KeepBound(control_);
    control_.Changed(lock);
}

}  // namespace vcl
