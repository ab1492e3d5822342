#include "VclControlImpl.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "VclAnsiValidator.h"
#include "VclApplicationImpl.h"
#include "VclButtonWidget.h"
#include "VclEditWidget.h"
#include "VclListBoxItems.h"
#include "VclMemoLines.h"
#include "VclMemoWidget.h"
#include "VclText.h"
#include "TaskTarget.h"
#include "WindowMainThread.h"

namespace vcl {

using platform::text::FromQString;
using platform::text::MemoFromQString;
using platform::text::MemoToQString;
using platform::text::ToQString;

namespace {

// Both kinds share one widget class and one strings class, so they are told apart nowhere below.
bool IsMemo(ControlKind kind) { return kind == ControlKind::Memo || kind == ControlKind::RichEdit; }

AnsiString InitialText(const ControlData& data) {
    if (!IsMemo(data.field.kind)) return data.caption;
    // Form data lines are whole lines: each ends in CR LF, so {""} is the text CR LF.
    AnsiString text;
    for (const AnsiString& line : data.lines) text += line + "\r\n";
    return text;
}

// Labels size themselves to their caption, so a font wider than the one the
// form was drawn with never cuts a caption off.
void FitLabel(QLabel* label) { label->resize(std::max(label->width(), label->sizeHint().width()), label->height()); }

Qt::ScrollBarPolicy Policy(bool shown) { return shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; }

// Changes from other threads reach the screen at most this often: a busy log
// is inserted, laid out and painted once per interval, not once per line.
// Ten times a second still looks live, and the window's main thread then
// takes about a third less CPU per relayed line than at 40.
constexpr int kRefreshInterval = 100;  // ms
// A memo that took this many entries in one refresh is flooded: nobody reads
// it line by line, so it is drawn a few times a second instead. What a
// refresh costs whatever it brings (the scroll, the layout and painting of
// the lines in view) is then paid for more lines: about a fifth of the
// main thread's CPU per line of a log taking 17,000 lines a second.
constexpr std::size_t kFloodEntries = 1000;
constexpr int kFloodedRefreshInterval = 250;  // ms

}  // namespace

TControl::Impl::Impl(TForm& owner, const ControlData& data, QWidget* parent)
    : form(owner),
      kind(data.field.kind),
      name(data.name ? data.name : ""),
      left(data.left),
      top(data.top),
      width(data.width),
      height(data.height),
      tabOrder(data.tabOrder),
      itemHeight(data.itemHeight),
      scrollBars(data.scrollBars),
      maxLines(data.maxLines),
      indentEntries(data.indentEntries),
      transcript(data.transcript),
      onClick(data.onClick),
      visible(data.visible),
      readOnly(data.readOnly),
      maxLength(data.maxLength),
      text(InitialText(data)),
      widget_(nullptr),
      context_(std::make_unique<platform::TaskTarget>()) {
    if (IsMemo(kind)) strings = std::make_unique<MemoLines>(*this);
    if (kind == ControlKind::ListBox) strings = std::make_unique<ListBoxItems>(*this);
    switch (kind) {
        case ControlKind::Button: widget_ = new ButtonWidget(parent); break;
        case ControlKind::Label: widget_ = new QLabel(parent); break;
        case ControlKind::Edit: widget_ = new EditWidget(parent); break;
        case ControlKind::Memo:
        case ControlKind::RichEdit: widget_ = new MemoWidget(parent); break;
        case ControlKind::ListBox: widget_ = new QListWidget(parent); break;
    }
    // Comes last because it needs both the widget and the fields set above.
    Build(data);
}

TControl::Impl::~Impl() = default;

QWidget* TControl::Impl::Widget() const {
    // Detach clears the pointer under the same mutex, so a caller must be ready for null.
    locks::MutexLock lock(mutex);
    return widget_;
}

void TControl::Impl::Build(const ControlData& data) NO_THREAD_SAFETY_ANALYSIS {
    QWidget* w = widget_;
    w->setObjectName(QString::fromLatin1(name.c_str()));
    // Otherwise assistive technology reads a caption, or a label's text (FormImpl links labels).
    if (!data.accessibleName.empty()) w->setAccessibleName(ToQString(data.accessibleName));
    w->setGeometry(left, top, width, height);
    switch (kind) {
        case ControlKind::Button: {
            auto* button = static_cast<QPushButton*>(w);
            button->setText(ToQString(text));
            // The context is the receiver, so the connection ends with it. The handler is wrapped
            // so that an Exception ends in the program's message box and does not escape into the
            // toolkit's event loop.
            QObject::connect(button, &QPushButton::clicked, context_.get(),
                             [this] { detail::CallEventHandler([this] { Click(); }); });
            break;
        }
        case ControlKind::Label: {
            auto* label = static_cast<QLabel*>(w);
            // Without this a caption that looks like markup, such as "<b>", would be formatted
            // instead of shown as written.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setText(ToQString(text));
            FitLabel(label);
            break;
        }
        case ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(w);
            edit->setValidator(new AnsiValidator(edit));
            // Set before textChanged is connected, so the initial text does not reach UserEdited
            // and mark the edit as modified.
            edit->setText(ToQString(text));
            edit->setCursorPosition(0);
            edit->setReadOnly(readOnly);
            if (maxLength > 0) edit->setMaxLength(maxLength);
            // Every change of the user's: typed, pasted, or a suggestion chosen.
            QObject::connect(edit, &QLineEdit::textChanged, context_.get(), [this] { UserEdited(); });
            break;
        }
        case ControlKind::Memo:
        case ControlKind::RichEdit: {
            auto* memo = static_cast<MemoWidget*>(w);
            // Tab moves on to the next control instead of inserting a tab character.
            memo->setTabChangesFocus(true);
            memo->setReadOnly(readOnly);
            memo->SetMaxBytes(maxLength);
            memo->setVerticalScrollBarPolicy(
                Policy(scrollBars == TScrollStyle::ssVertical || scrollBars == TScrollStyle::ssBoth));
            memo->setHorizontalScrollBarPolicy(
                Policy(scrollBars == TScrollStyle::ssHorizontal || scrollBars == TScrollStyle::ssBoth));
            // As with the edit, this comes before the connection, so that it does not count as the
            // user's change.
            memo->setPlainText(MemoToQString(text));
            memo->moveCursor(QTextCursor::Start);
            if (transcript) memo->MakeTranscript();
            QObject::connect(memo, &QPlainTextEdit::textChanged, context_.get(), [this] { UserEdited(); });
            break;
        }
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(w);
            list->setUniformItemSizes(true);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            break;
        }
    }
    // A negative tab order takes the control out of the Tab sequence; a click can still focus it,
    // unless it is a label.
    if (tabOrder < 0) w->setFocusPolicy(kind == ControlKind::Label ? Qt::NoFocus : Qt::ClickFocus);
    w->setVisible(visible);
}

// The three belong together, since entries and trimmed describe lines relative to appended and the
// screen. Callers hold the mutex.
void TControl::Impl::ForgetScreenChanges() {
    appended.clear();
    entries.clear();
    trimmed = 0;
}

// The analysis cannot follow a lock let go of on one path only.
void TControl::Impl::Changed(locks::MutexLock& lock) NO_THREAD_SAFETY_ANALYSIS {
    if (widget_ == nullptr) {
        dirty = 0;
        ForgetScreenChanges();
        itemChanges.clear();
        return;
    }
    if (platform::IsMainThread()) {
        lock.Unlock();
        Refresh();
        return;
    }
    if (refreshQueued) return;
    refreshQueued = true;
    // The timer starts on the main thread; it ends with the context, so a
    // refresh never outlives the control.
    QObject* context = context_.get();
    const int interval = flooded ? kFloodedRefreshInterval : kRefreshInterval;
    context_->Post([this, context, interval] { QTimer::singleShot(interval, context, [this] { Refresh(); }); });
}

void TControl::Impl::Refresh() {
    locks::MutexLock lock(mutex);
    refreshQueued = false;
    QWidget* w = widget_;
    if (w == nullptr) return;
    const unsigned changed = std::exchange(dirty, 0);
    const AnsiString whole = (changed & kText) ? text : AnsiString();
    const std::string added = std::exchange(appended, {});
    const std::vector<MemoEntry> addedEntries = std::exchange(entries, {});
    flooded = addedEntries.size() >= kFloodEntries;
    const int gone = std::exchange(trimmed, 0);
    const bool scroll = std::exchange(scrollToEnd, false);
    const std::vector<ItemChange> changes = std::exchange(itemChanges, {});
    std::vector<std::pair<QString, QString>> offered;
    if (changed & kSuggestions)
        for (const TEdit::Suggestion& suggestion : suggestions)
            offered.emplace_back(ToQString(suggestion.value), ToQString(suggestion.caption));
    const bool shown = visible, active = enabled, locked = readOnly;
    const int limit = maxLength;
    lock.Unlock();

    ++applying_;
    switch (kind) {
        case ControlKind::Button:
            if (changed & kText) static_cast<QPushButton*>(w)->setText(ToQString(whole));
            break;
        case ControlKind::Label:
            if (changed & kText) {
                static_cast<QLabel*>(w)->setText(ToQString(whole));
                FitLabel(static_cast<QLabel*>(w));
            }
            break;
        case ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(w);
            if (changed & kReadOnly) edit->setReadOnly(locked);
            if (changed & kMaxLength) edit->setMaxLength(limit > 0 ? limit : 32767);
            if (changed & kText) edit->setText(ToQString(whole));
            if (changed & kSuggestions) static_cast<EditWidget*>(edit)->SetSuggestions(offered);
            break;
        }
        case ControlKind::Memo:
        case ControlKind::RichEdit: {
            auto* memo = static_cast<MemoWidget*>(w);
            if (changed & kReadOnly) memo->setReadOnly(locked);
            if (changed & kMaxLength) memo->SetMaxBytes(limit);
            if (changed & kText) {
                memo->setPlainText(MemoToQString(whole));
                memo->moveCursor(QTextCursor::Start);
            } else {
                // Lines trimmed may still wait in `added`: they go after it.
                const int appendedAt = memo->blockCount() - 1;
                if (!added.empty()) memo->AppendEntries(added, addedEntries, indentEntries);
                if (!added.empty()) memo->HighlightEntries(appendedAt, added, addedEntries);
                if (gone > 0) memo->RemoveFirstLines(gone);
            }
            // While the user finds, new lines do not move the view from the match.
            if (scroll && !memo->Finding()) memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
            break;
        }
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(w);
            for (const ItemChange& change : changes) {
                switch (change.what) {
                    case ItemChange::Add: {
                        auto* item = new QListWidgetItem(ToQString(change.text), list);
                        if (itemHeight > 0) item->setSizeHint(QSize(width, itemHeight));
                        break;
                    }
                    case ItemChange::Delete: delete list->takeItem(change.index); break;
                    case ItemChange::Clear: list->clear(); break;
                }
            }
            break;
        }
    }
    if (changed & kEnabled) w->setEnabled(active);
    if (changed & kVisible) w->setVisible(shown);
    if (changed & kFocus) w->setFocus(Qt::OtherFocusReason);
    --applying_;
}

// Does not delete the widget, only forgets it. From here on Widget returns null, a refresh already
// queued does nothing, and Changed discards what it is given.
void TControl::Impl::Detach() {
    locks::MutexLock lock(mutex);
    widget_ = nullptr;
    dirty = 0;
    ForgetScreenChanges();
    itemChanges.clear();
}

void TControl::Impl::UserEdited() {
    if (applying_ > 0) return;
    QWidget* w = Widget();
    if (w == nullptr) return;
    // toRawText keeps no-break spaces, which toPlainText would turn into ordinary ones.
    QString shown = kind == ControlKind::Edit ? static_cast<QLineEdit*>(w)->text()
                                              : static_cast<MemoWidget*>(w)->document()->toRawText();
    locks::MutexLock lock(mutex);
    // A replacement from another thread that the screen has not shown yet wins.
    if (dirty & kText) return;
    if (kind == ControlKind::Edit) {
        text = FromQString(shown);
        modified = true;
    } else {
        // The lines trimmed that the screen still shows go, as they will there.
        text = MemoFromQString(shown) + appended;
        // The screen lags behind by the pending lines, so both changes are made up for here. If it
        // shows lines a and b while c is appended and one line is trimmed, the text becomes a, b,
        // c and then loses a.
        text.erase(0, MemoLines::LineStart(text, trimmed));
        // The count and the entry positions described the old text; -1 marks the count as unknown.
        lineCount = -1;
        entryLines.clear();
    }
}

void TControl::Impl::Click() {
    // An Exception from the handler passes through to whoever called; the button's signal and
    // ClickLater catch it with CallEventHandler, while a direct TButton::Click leaves it to the
    // program.
    if (onClick) onClick(form, self);
}

void TControl::Impl::ClickLater() {
    // The caller has moved on by the time this runs, so an Exception is shown to the user instead.
    context_->Post([this] { detail::CallEventHandler([this] { Click(); }); });
}

}  // namespace vcl
