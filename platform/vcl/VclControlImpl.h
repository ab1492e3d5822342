// A control's inside: the model that the program reads and writes from any
// thread, and the widget that shows it on the main thread.
//
// The model is authoritative: a setter changes it under the lock and returns,
// so the calling thread reads its change back at once. The screen catches up
// on the main thread: at once when the change came from there, otherwise in
// one timed refresh per short interval (a busy log appends many lines in
// that time; they reach the widget in one insert).
#pragma once

#include <QObject>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "locks/Mutex.h"
#include "locks/MutexLock.h"
#include "locks/ThreadSafety.h"
#include "platform/vcl/Vcl.h"
#include "VclMemoEntry.h"

namespace platform {
class TaskTarget;
}

namespace vcl {

struct TControl::Impl {
    Impl(TForm& form, const ControlData& data, QWidget* parent);
    ~Impl();

    // What the form data fixed.
    TForm& form;
    const ControlKind kind;
    const AnsiString name;
    const int left, top, width, height, tabOrder, itemHeight;
    const TScrollStyle scrollBars;
    const int maxLines;
    const bool indentEntries;
    const bool transcript;
    const TNotifyEvent onClick;
    TControl* self = nullptr;
    std::unique_ptr<TStrings> strings;  // a memo's Lines, a list box's Items

    // The model.
    mutable locks::Mutex mutex;
    bool visible GUARDED_BY(mutex);
    bool enabled GUARDED_BY(mutex) = true;
    bool readOnly GUARDED_BY(mutex);
    int maxLength GUARDED_BY(mutex);
    AnsiString text GUARDED_BY(mutex);                 // caption, edit text or a memo's whole text (CR LF)
    int lineCount GUARDED_BY(mutex) = -1;              // a memo's Lines->Count, -1 until counted again
    // A bounded memo's entries, oldest first: the lines of each (one each for
    // a text set as a whole). Empty until first needed or after the text is replaced.
    std::deque<int> entryLines GUARDED_BY(mutex);
    std::vector<AnsiString> items GUARDED_BY(mutex);   // a list box's entries
    bool modified GUARDED_BY(mutex) = false;           // an edit's text changed by the user
    std::vector<TEdit::Suggestion> suggestions GUARDED_BY(mutex);  // an edit's drop-down

    // What the screen has not shown yet.
    enum Dirty : unsigned {
        kVisible = 1,
        kEnabled = 2,
        kText = 4,  // caption, edit text, or a memo's text replaced as a whole
        kReadOnly = 8,
        kMaxLength = 16,
        kFocus = 32,
        kSuggestions = 64,
    };
    struct ItemChange {
        enum What { Add, Delete, Clear } what;
        int index;
        AnsiString text;
    };
    unsigned dirty GUARDED_BY(mutex) = 0;
    std::string appended GUARDED_BY(mutex);  // bytes added at a memo's end since the last refresh
    std::vector<MemoEntry> entries GUARDED_BY(mutex);  // each entry added in `appended`
    int trimmed GUARDED_BY(mutex) = 0;       // lines gone from a memo's start since the last refresh
    bool scrollToEnd GUARDED_BY(mutex) = false;
    std::vector<ItemChange> itemChanges GUARDED_BY(mutex);
    bool refreshQueued GUARDED_BY(mutex) = false;
    bool flooded GUARDED_BY(mutex) = false;  // the last refresh took a flood of entries: the next waits longer

    // Lock held: drops the appends and trims the screen has not shown (it shows
    // the whole text anew, or there is no screen).
    void ForgetScreenChanges() REQUIRES(mutex);
    // Call with the lock held, after changing the model, as the last step: on
    // the main thread it lets go of the lock to refresh.
    void Changed(locks::MutexLock& lock) REQUIRES(mutex);
    // Main thread: brings the widget up to the model.
    void Refresh() EXCLUDES(mutex);
    // Main thread: the system window goes; the model stays.
    void Detach() EXCLUDES(mutex);
    // Main thread: the user typed into an edit or memo.
    void UserEdited() EXCLUDES(mutex);
    // Presses the button: its OnClick runs.
    void Click();
    // The same from any thread, on the main thread's next turn.
    void ClickLater();

    QWidget* Widget() const EXCLUDES(mutex);

private:
    QWidget* widget_ GUARDED_BY(mutex);  // null once detached
    std::unique_ptr<platform::TaskTarget> context_;  // target of queued refreshes and widget signals
    int applying_ = 0;                 // main thread: the widget is being changed by Refresh
    void Build(const ControlData& data);  // in the constructor, before the control is shared
};

}  // namespace vcl
