/*
 * Shows a message box and returns its answer. A presenter that has been set takes precedence over
 * any real box. Otherwise the box opens on the main thread, either directly or through a posted
 * task whose result the calling worker waits for.
 */
#include "platform/WindowMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <future>
#include <mutex>

#include "platform/Vcl.h"
#include "platform/VclText.h"
#include "platform/WindowMainThread.h"
#include "protocol/Cp1251.h"

namespace platform {
namespace {

struct Presenter {
    std::mutex mutex;
    testing::MessageBoxPresenter present;
};

Presenter& ThePresenter() {
    static auto* presenter = new Presenter;  // never destroyed: workers may show boxes at exit
    return *presenter;
}

QMessageBox::Icon IconOf(unsigned flags) {
    // The mask drops the other flag bits: 0x34 becomes 0x30 and so gives Warning.
    switch (flags & 0xF0) {
        case 0x10: return QMessageBox::Critical;
        case 0x20: return QMessageBox::Question;
        case 0x30: return QMessageBox::Warning;
        case 0x40: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int ShowModal(const testing::MessageBoxCall& call) {
    QMessageBox box(IconOf(call.flags), text::ToQString(call.caption), text::ToQString(call.text), QMessageBox::Ok);
    box.exec();
    return win::IDOK;
}

}  // namespace

int ShowMessageBox(const testing::MessageBoxCall& call) {
    testing::MessageBoxPresenter present;
    {
        // Copied under the lock but called after it is released, so a presenter may show another
        // box or replace itself without deadlocking.
        std::lock_guard lock(ThePresenter().mutex);
        present = ThePresenter().present;
    }
    if (present) return present(call);

    // This also holds before an application object exists, so the toolkit is initialized first: a
    // QMessageBox needs a QApplication.
    if (IsMainThread()) {
        vcl::Application->Initialize();
        return ShowModal(call);
    }
    if (QCoreApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", cp1251::ToUtf8(call.caption).c_str(), cp1251::ToUtf8(call.text).c_str());
        return win::IDOK;
    }
    std::promise<int> answer;
    std::future<int> answered = answer.get_future();
    // The task captures by reference, which relies on get() below holding this frame, with `call`
    // and `answer`, until the value is set.
    PostToMainThread([&] { answer.set_value(ShowModal(call)); });
    return answered.get();
}

}  // namespace platform

namespace platform::testing {

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(ThePresenter().mutex);
    ThePresenter().present = std::move(presenter);
}

}  // namespace platform::testing
