// The top-level widget of a form. A close request of the window manager
// does not close it directly: it goes to the form's Close like any other.
#pragma once

#include <QWidget>
#include <functional>

namespace vcl {

class FormWindow : public QWidget {
public:
    explicit FormWindow(std::function<void()> onCloseRequest);
    // The system window is gone: close requests are no longer passed on.
    void Forget();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onCloseRequest_;
};

}  // namespace vcl
