#include "VclFormWindow.h"

#include <QCloseEvent>

namespace vcl {

FormWindow::FormWindow(std::function<void()> onCloseRequest) : onCloseRequest_(std::move(onCloseRequest)) {}

void FormWindow::Forget() { onCloseRequest_ = nullptr; }

void FormWindow::closeEvent(QCloseEvent* event) {
    // The form decides: it hides or keeps the window itself.
    event->ignore();
    if (onCloseRequest_) onCloseRequest_();
}

}  // namespace vcl
