// A form's inside: its top-level widget, its controls and its window handle.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "platform/vcl/Vcl.h"

#include "VclFormWindow.h"

namespace vcl {

struct TForm::Impl {
    Impl(TForm& form, const FormData& data);
    ~Impl();

    TForm& form;
    const FormData& data;
    HWND handle = nullptr;
    QPointer<FormWindow> window;  // null once the system window is gone
    std::vector<std::unique_ptr<TControl>> controls;

    // Tab order, keyboard actions between controls: once all controls exist.
    void Connect();
    // The system window goes: OnDestroy runs (once, if `notify`), the window
    // disappears, the controls keep their models.
    void DestroySystemWindow(bool notify);
    bool SystemWindowGone() const { return gone_; }

private:
    bool gone_ = false;
};

}  // namespace vcl
