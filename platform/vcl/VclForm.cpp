/*
 * Turns a form's data into a live window with its controls, and takes it down again. Loaded builds
 * the window first, then one control per data entry in the same order, then the links between
 * them, the handle and the onCreate call, and shows the window last. Close asks onClose what to
 * do, then hides, minimizes or destroys the system window, or ends the message loop for the main
 * form. Destroying the system window leaves the controls and their models in place until the form
 * itself is deleted.
 */
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VclApplicationImpl.h"
#include "VclControlImpl.h"
#include "VclFormImpl.h"
#include "VclMemoWidget.h"
#include "VclText.h"
#include "WindowMainThread.h"
#include "WindowRegistry.h"

namespace vcl {

namespace {

// The programs' dialog font is an 8-point sans serif; DejaVu Sans is the sans
// serif this system has. A negative height is the character height in pixels.
QFont FontOf(const TFont& font) {
    QString family = font.Name == "MS Sans Serif" ? QStringLiteral("DejaVu Sans") : platform::text::ToQString(font.Name);
    QFont qfont(family);
    qfont.setStyleHint(QFont::SansSerif);
    // The sign is dropped and the result kept at 1 or more, because Qt refuses a pixel size of
    // zero: -11 gives 11 pixels, 0 gives 1.
    qfont.setPixelSize(std::max(1, std::abs(font.Height)));
    return qfont;
}

}  // namespace

// Defined here, where Impl is a complete type, so that code knowing only its declaration can still
// hold and destroy the pointer.
void TForm::ImplDeleter::operator()(Impl* impl) const { delete impl; }

// The window's geometry: Left and Top place its top-left corner on the screen,
// Width and Height are the size of the area the controls are placed in. With
// no window manager (a bare X server) that is the whole window, as the form
// data means it; a window manager adds its frame around it.
TForm::Impl::Impl(TForm& owner, const FormData& formData)
    : form(owner), data(formData), window(new FormWindow([this] {
          detail::CallEventHandler([this] { form.Close(); });
      })) {
    window->setObjectName(QString::fromLatin1(data.name));
    window->setWindowTitle(platform::text::ToQString(data.caption));
    window->setAccessibleName(platform::text::ToQString(data.caption));
    window->move(data.left, data.top);
    window->resize(data.width, data.height);
    window->setFont(FontOf(data.font));
}

TForm::Impl::~Impl() {
    // Does nothing if the window went earlier. With false, onDestroy does not run. The delete then
    // takes a window still waiting for its deleteLater; if that has already happened, the QPointer
    // is null and the delete has no effect.
    DestroySystemWindow(false);
    delete window.data();
}

void TForm::Impl::Connect() {
    std::vector<TControl::Impl*> stops;
    for (auto& control : controls)
        if (control->impl()->tabOrder >= 0) stops.push_back(control->impl());
    // Stable, so controls with equal tab orders keep their order in the form data. Each
    // neighbouring pair is then linked: orders 2, 0, 1 link 0 to 1 and 1 to 2.
    std::stable_sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1]->Widget(), stops[i]->Widget());

    // A label names the control it stands for, to assistive technology too.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // The same index serves both lists, which holds because Loaded adds exactly one control
        // for each data entry.
        const char* named = data.controls[i].focusControl;
        auto* label = qobject_cast<QLabel*>(controls[i]->impl()->Widget());
        if (named == nullptr || label == nullptr) continue;
        if (auto* buddy = window->findChild<QWidget*>(QString::fromLatin1(named))) label->setBuddy(buddy);
    }

    for (std::size_t i = 0; i < controls.size(); ++i) {
        const char* target = data.controls[i].ctrlEnterClicks;
        if (target == nullptr) continue;
        auto* memo = qobject_cast<MemoWidget*>(controls[i]->impl()->Widget());
        auto* button = qobject_cast<QPushButton*>(window->findChild<QWidget*>(QString::fromLatin1(target)));
        if (memo != nullptr && button != nullptr)
            memo->onCtrlEnter = [button = QPointer<QPushButton>(button)] {
                // The QPointer covers a button deleted before the memo. Visibility is tested
                // because click() also works on a hidden button; a disabled one ignores it by
                // itself.
                if (button && button->isVisible()) button->click();
            };
    }
}

void TForm::Impl::DestroySystemWindow(bool notify) {
    if (gone_) return;
    // Set before onDestroy runs, so a handler that leads back here returns at once and the event
    // is not raised twice.
    gone_ = true;
    if (notify && data.onDestroy) detail::CallEventHandler([this] { data.onDestroy(form, &form); });
    platform::WindowRegistry::Instance().Remove(handle);
    for (auto& control : controls) control->impl()->Detach();
    if (window) {
        window->Forget();
        window->hide();
        // Not deleted at once: Close may have been called from this window's own closeEvent, which
        // is still running.
        window->deleteLater();
    }
}

TForm::TForm(TComponent* owner, const FormData& data) : TComponent(owner), data_(data) {
    Name = data.name ? data.name : "";
}

TForm::~TForm() {
    impl_.reset();
    detail::FormGone(this);
}

void TForm::Loaded() {
    impl_.reset(new Impl(*this, data_));
    for (const ControlData& data : data_.controls) {
        TControl::ImplPtr controlImpl(new TControl::Impl(*this, data, impl_->window));
        TControl* control = nullptr;
        switch (data.field.kind) {
            case ControlKind::Button: control = new TButton(this, std::move(controlImpl)); break;
            case ControlKind::Label: control = new TLabel(this, std::move(controlImpl)); break;
            case ControlKind::Edit: control = new TEdit(this, std::move(controlImpl)); break;
            case ControlKind::Memo: control = new TMemo(this, std::move(controlImpl)); break;
            case ControlKind::RichEdit: control = new TRichEdit(this, std::move(controlImpl)); break;
            case ControlKind::ListBox: control = new TListBox(this, std::move(controlImpl)); break;
        }
        impl_->controls.emplace_back(control);
        // Hands the control to the form before onCreate runs, so the handler can already use it.
        if (data.field.bind) data.field.bind(*this, control);
    }
    impl_->Connect();
    impl_->handle = platform::WindowRegistry::Instance().Add(this, data_.className ? data_.className : "", data_.caption);
    if (data_.onCreate) data_.onCreate(*this, this);
    if (impl_->window) impl_->window->show();
}

void TForm::Close() {
    // Widgets may be touched on the main thread only. A call from another thread is queued and
    // returns before the form has closed.
    if (!platform::IsMainThread()) {
        platform::PostToMainThread([this] { detail::CallEventHandler([this] { Close(); }); });
        return;
    }
    // Hiding is the outcome unless onClose chooses another; caNone keeps the window as it is.
    TCloseAction action = caHide;
    if (data_.onClose) data_.onClose(*this, this, action);
    if (action == caNone || !impl_) return;
    FormWindow* window = impl_->window;
    // For the main form, any action but caNone ends the program's message loop, so even caFree
    // only hides the window here.
    if (this == Application->MainForm()) {
        if (window) window->hide();
        detail::EndMessageLoop();
        return;
    }
    switch (action) {
        case caFree: impl_->DestroySystemWindow(true); break;
        case caMinimize:
            if (window) window->showMinimized();
            break;
        default:
            if (window) window->hide();
            break;
    }
}

void TForm::Dispatch(void*) {}

HWND TForm::Handle() const { return impl_ ? impl_->handle : nullptr; }
AnsiString TForm::Caption() const { return data_.caption; }
const char* TForm::ClassName() const { return data_.className; }
// These answer from the form data, not from the live window: a move or resize by the user does not
// show here.
int TForm::Left() const { return data_.left; }
int TForm::Top() const { return data_.top; }
int TForm::Width() const { return data_.width; }
int TForm::Height() const { return data_.height; }

// Ignores case and returns the first match in form data order, or null if there is none or Loaded
// has not run. The form keeps ownership.
TControl* TForm::FindComponent(const AnsiString& name) const {
    if (!impl_) return nullptr;
    for (auto& control : impl_->controls)
        if (platform::text::EqualIgnoringCase(control->Name, name)) return control.get();
    return nullptr;
}

}  // namespace vcl
