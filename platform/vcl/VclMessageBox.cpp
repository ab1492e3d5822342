/*
 * Offers the request to the interceptor first, then picks a path by thread: the main thread runs
 * the box itself, another thread posts it there and blocks on a future, and with no application
 * object the text goes to stderr and counts as answered OK.
 */
#include "VclMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <future>

#include "platform/vcl/Vcl.h"
#include "protocol/Cp1251.h"

#include "VclText.h"
#include "WindowMainThread.h"

namespace platform {
namespace {

// Bits 4 to 7 of the flags choose the icon: 0x34 & 0xF0 is 0x30, a warning. The other bits are
// ignored.
QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
        case 0x10: return QMessageBox::Critical;
        case 0x20: return QMessageBox::Question;
        case 0x30: return QMessageBox::Warning;
        case 0x40: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int ShowModal(const MessageBoxRequest& call) {
    QMessageBox box(IconOf(call.flags), text::ToQString(call.caption), text::ToQString(call.text), QMessageBox::Ok);
    box.exec();
    return win::IDOK;
}

}  // namespace

int ShowMessageBox(const MessageBoxRequest& call) {
    int answer = win::IDOK;
    if (auto* interceptor = CurrentInterceptor(); interceptor && interceptor->Answers(call, answer)) return answer;

    if (IsMainThread()) {
        vcl::Application->Initialize();
        return ShowModal(call);
    }
    if (QCoreApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", cp1251::ToUtf8(call.caption).c_str(), cp1251::ToUtf8(call.text).c_str());
        return win::IDOK;
    }
    std::promise<int> shown;
    std::future<int> answered = shown.get_future();
    // The lambda borrows `call` and `shown` from this frame, which get() keeps waiting until the
    // answer is set.
    PostToMainThread([&] { shown.set_value(ShowModal(call)); });
    return answered.get();
}

}  // namespace platform
