#include "platform/vcl/ProgramIdentity.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <cerrno>
#include <string>

#include "VclApplicationImpl.h"

// Resources of a static library are registered by hand, from the global namespace.
static void RegisterProgramIcons() { Q_INIT_RESOURCE(ProgramIcons); }

namespace vcl {
namespace {

struct Identity {
    std::string applicationName = program_invocation_short_name;
    std::string wmInstance = program_invocation_short_name;
    std::string desktopId, iconName;
};

Identity& Current() {
    static Identity identity;
    return identity;
}

}  // namespace

void SetProgramIdentity(const ProgramIdentity& identity) {
    Current() = {identity.applicationName, identity.wmInstance, identity.desktopId, identity.iconName};
}

namespace detail {

char** ToolkitArguments(int& argc) {
    // The X11 platform takes the WM_CLASS instance from "-name"; the class is
    // the application name. Nothing of the real command line goes in.
    static std::string program = Current().applicationName, option = "-name", instance = Current().wmInstance;
    static char* argv[] = {program.data(), option.data(), instance.data(), nullptr};
    argc = 3;
    return argv;
}

void ApplyProgramIdentity() {
    const Identity& identity = Current();
    QCoreApplication::setApplicationName(QString::fromStdString(identity.applicationName));
    if (!identity.desktopId.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(identity.desktopId));
    RegisterProgramIcons();
    const QString icon = QStringLiteral(":/icons/%1.png").arg(QString::fromStdString(identity.iconName));
    if (!identity.iconName.empty() && QFile::exists(icon)) QGuiApplication::setWindowIcon(QIcon(icon));
}

}  // namespace detail
}  // namespace vcl
