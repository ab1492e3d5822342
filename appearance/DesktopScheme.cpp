#include "appearance/DesktopScheme.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include "SchemeFollower.h"

namespace appearance {

void FollowDesktopScheme() {
    // Qt's own KDE theme already reads Plasma's colour scheme.
    if (qgetenv("XDG_CURRENT_DESKTOP").split(':').contains("KDE")) return;
    (new SchemeFollower(qApp))->Start();
}

}  // namespace appearance
