#include "AppIcon.h"

#include <QGuiApplication>
#include <QIcon>

#include "VclApplicationImpl.h"

// Resources of a static library are registered by hand, from the global namespace.
static void RegisterAppIcons() { Q_INIT_RESOURCE(AppIcon); }

namespace platform {

void UseAppIcon() {
    RegisterAppIcons();
    // The names match the installed .desktop files and hicolor icons.
    const bool server = vcl::detail::ProgramName() == "Halvern";
    const QString name = server ? QStringLiteral("halvern") : QStringLiteral("chat-client");
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(name)));
    QGuiApplication::setDesktopFileName(name);
}

}  // namespace platform
