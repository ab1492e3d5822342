/*
 * Implements the controls' public properties on top of an Impl that threads share. Read copies one
 * field under the Impl's mutex; Write changes the field, adds a dirty bit and calls Changed, which
 * updates the widget at once on the main thread and through a queued refresh on others. A control
 * that has a strings object gets and sets its text there instead. A property can therefore read
 * back its new value before the screen shows it.
 */
#include <QWidget>

#include "VclControlImpl.h"
#include "VclMemoLines.h"
#include "VclMemoWidget.h"
#include "WindowMainThread.h"

namespace vcl {

using Impl = TControl::Impl;

void TControl::ImplDeleter::operator()(Impl* impl) const { delete impl; }

TControl::TControl(TForm* owner, ImplPtr impl) : TComponent(owner), impl_(std::move(impl)) {
    // The Impl is built before the control exists, so it learns its owner only here; Click passes
    // this pointer to the handler as the sender.
    impl_->self = this;
    Name = impl_->name;
}

TControl::~TControl() = default;

namespace {

template <class Field>
Field Read(const Impl& impl, Field Impl::*field) {
    locks::MutexLock lock(impl.mutex);
    return impl.*field;
}

template <class Field>
void Write(Impl& impl, Field Impl::*field, Field value, Impl::Dirty dirty) {
    locks::MutexLock lock(impl.mutex);
    impl.*field = std::move(value);
    impl.dirty |= dirty;
    // Changed gets the lock itself because on the main thread it must release it before
    // refreshing.
    impl.Changed(lock);
}

}  // namespace

bool TControl::Visible() const { return Read(*impl_, &Impl::visible); }
void TControl::SetVisible(bool visible) { Write(*impl_, &Impl::visible, visible, Impl::kVisible); }
bool TControl::Enabled() const { return Read(*impl_, &Impl::enabled); }
void TControl::SetEnabled(bool enabled) { Write(*impl_, &Impl::enabled, enabled, Impl::kEnabled); }

AnsiString TControl::Text() const {
    if (impl_->strings) return impl_->strings->GetText();
    return Read(*impl_, &Impl::text);
}

void TControl::SetText(const AnsiString& text) {
    if (impl_->strings) {
        impl_->strings->SetText(text);
        return;
    }
    locks::MutexLock lock(impl_->mutex);
    impl_->text = text;
    impl_->modified = false;  // the program's text, not the user's
    impl_->dirty |= Impl::kText;
    impl_->Changed(lock);
}

bool TControl::Focused() const {
    // Widgets belong to the main thread, so on another thread the answer is false even if the
    // control has the focus.
    if (!platform::IsMainThread()) return false;
    QWidget* widget = impl_->Widget();
    return widget != nullptr && widget->hasFocus();
}

void TControl::SetFocus() {
    locks::MutexLock lock(impl_->mutex);
    // Focus is requested like any other change, so this works from every thread, and Refresh
    // carries it out.
    impl_->dirty |= Impl::kFocus;
    impl_->Changed(lock);
}

int TControl::Left() const { return impl_->left; }
int TControl::Top() const { return impl_->top; }
int TControl::Width() const { return impl_->width; }
int TControl::Height() const { return impl_->height; }
int TControl::TabOrder() const { return impl_->tabOrder; }

void TButton::Click() {
    if (platform::IsMainThread()) {
        impl_->Click();
        return;
    }
    // Returns before the handler has run, unlike the direct call above.
    impl_->ClickLater();
}

int TEdit::MaxLength() const { return Read(*impl_, &Impl::maxLength); }
void TEdit::SetMaxLength(int length) { Write(*impl_, &Impl::maxLength, length, Impl::kMaxLength); }
bool TEdit::Modified() const { return Read(*impl_, &Impl::modified); }
void TEdit::SetModified(bool modified) {
    locks::MutexLock lock(impl_->mutex);
    // Refresh never uses this flag, so no dirty bit is set.
    impl_->modified = modified;
}
void TEdit::SetSuggestions(std::vector<Suggestion> suggestions) {
    Write(*impl_, &Impl::suggestions, std::move(suggestions), Impl::kSuggestions);
}
std::vector<TEdit::Suggestion> TEdit::Suggestions() const { return Read(*impl_, &Impl::suggestions); }

TStrings* TMemo::Lines() const { return impl_->strings.get(); }
bool TMemo::ReadOnly() const { return Read(*impl_, &Impl::readOnly); }
int TMemo::MaxLength() const { return Read(*impl_, &Impl::maxLength); }
void TMemo::SetMaxLength(int length) { Write(*impl_, &Impl::maxLength, length, Impl::kMaxLength); }
// The cast holds because Impl's constructor gives every memo a MemoLines.
int TMemo::AddHighlighted(const AnsiString& text) { return static_cast<MemoLines*>(Lines())->Add(text, true); }
void TMemo::SetSpellCheck(std::shared_ptr<TSpellCheck> check) {
    // Once the control is detached there is no widget, and the call does nothing.
    if (auto* memo = static_cast<MemoWidget*>(impl_->Widget())) memo->SetSpellCheck(std::move(check));
}
void TMemo::RecheckSpelling() {
    if (auto* memo = static_cast<MemoWidget*>(impl_->Widget())) memo->RecheckSpelling();
}

TStrings* TListBox::Items() const { return impl_->strings.get(); }

}  // namespace vcl
