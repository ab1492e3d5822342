#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "appearance/DesktopScheme.h"
#include "protocol/Cp1251.h"

#include "VclActivation.h"
#include "VclApplicationImpl.h"
#include "VclFormImpl.h"
#include "VclFormWindow.h"
#include "WindowMainThread.h"
#include "VclMessageBox.h"

namespace vcl {

struct TApplication::Impl {
    std::vector<TForm*> forms;  // in creation order; the application owns them
    TForm* mainForm = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<int> exitCode{0};
    std::atomic<int> session{0};  // a quit request ends only the session it was made in
    QEventLoop* loop = nullptr;

    void Quit() {
        terminated = true;
        if (loop != nullptr) loop->quit();
    }
};

namespace {
TApplication::Impl* state = nullptr;

// The windows are Russian, so Qt's own texts (context menus, standard
// dialogs) are too, whatever the user's locale; where the translations are
// not installed they stay English.
void LoadQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// A form's window is a window to assistive technology, not a plain pane.
QAccessibleInterface* FormWindowAccessible(const QString&, QObject* object) {
    auto* window = dynamic_cast<FormWindow*>(object);
    return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

// Never destroyed: the toolkit outlives every static object that might still use it.
TApplication* Application = new TApplication;

void TApplication::ImplDeleter::operator()(Impl* impl) const { delete impl; }

TApplication::TApplication() : TComponent(nullptr), impl_(new Impl) { state = impl_.get(); }

TApplication::~TApplication() {
    if (state == impl_.get()) state = nullptr;
}

void TApplication::Initialize() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 0;
    static char** argv = detail::ToolkitArguments(argc);
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    detail::ApplyProgramIdentity();
    LoadQtTranslations();
    // A platform that shows nothing has no desktop to follow.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) appearance::FollowDesktopScheme();
    QAccessible::installFactory(FormWindowAccessible);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        // A copy: the handler may rebind the event.
        TEventHandler handler = state == Qt::ApplicationActive ? Application->OnActivate : Application->OnDeactivate;
        if (handler) detail::CallEventHandler([&] { handler(Application); });
    });
}

void TApplication::Adopt(TForm* form) {
    Initialize();
    if (impl_->forms.empty()) {
        // A first form starts the application afresh (tests run many in one process).
        impl_->mainForm = form;
        impl_->terminated = false;
        impl_->exitCode = 0;
        ++impl_->session;
    }
    impl_->forms.push_back(form);
    form->Loaded();
}

void TApplication::Run() {
    Initialize();
    if (impl_->mainForm != nullptr && !impl_->terminated) {
        QEventLoop loop;
        impl_->loop = &loop;
        loop.exec();
        impl_->loop = nullptr;
    } else {
        // Ended before the loop ran: what was posted before the end is still handled.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    DestroyForms();
}

void TApplication::ProcessMessages() {
    Initialize();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::DestroyForms() {
    std::vector<TForm*> forms = impl_->forms;
    std::reverse(forms.begin(), forms.end());
    for (TForm* form : forms)
        if (form->impl() != nullptr) form->impl()->DestroySystemWindow(true);
    for (TForm* form : forms) delete form;
    impl_->forms.clear();
    impl_->mainForm = nullptr;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TApplication::Active() const {
    return QCoreApplication::instance() != nullptr && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void TApplication::BringToFront() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr && impl_->mainForm != nullptr && impl_->mainForm->impl() != nullptr)
        window = impl_->mainForm->impl()->window;
    if (window != nullptr) detail::ActivateWindow(window);
}

bool TApplication::Terminated() const { return impl_->terminated; }
int TApplication::ExitCode() const { return impl_->exitCode; }
TForm* TApplication::MainForm() const { return impl_->mainForm; }

void TApplication::ShowException(const Exception* e) {
    if (e == nullptr) return;
    // The standard box ends the message with a full stop.
    AnsiString text = e->Message;
    if (!text.empty() && text.back() > '.') text += '.';
    platform::ShowMessageBox({text, detail::ProgramName(), win::MB_OK | win::MB_ICONERROR, true});
}

int TApplication::MessageBox(const char* text, const char* caption, int flags) {
    return platform::ShowMessageBox(
        {text ? text : "", caption ? caption : detail::ProgramName(), static_cast<unsigned>(flags), true});
}

namespace detail {

void CallEventHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& e) {
        Application->ShowException(&e);
    }
}

void EndMessageLoop() {
    if (state != nullptr) state->Quit();
}

void QuitMessageLoop(int exitCode) {
    if (state == nullptr) return;
    state->exitCode = exitCode;
    state->terminated = true;
    platform::RunOnMainThread([session = state->session.load()] {
        if (state != nullptr && state->session == session) state->Quit();
    });
}

void FormGone(TForm* form) {
    if (state == nullptr) return;
    std::erase(state->forms, form);
    if (state->mainForm == form) state->mainForm = nullptr;
}

AnsiString ProgramName() { return cp1251::FromUtf8(program_invocation_short_name); }

}  // namespace detail
}  // namespace vcl

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's font and session-bus libraries keep their state until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif
