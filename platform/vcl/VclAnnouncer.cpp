// Lines told to a screen reader without moving the focus.
//
// Each announcement is a widget of its own, never shown on screen, that
// assistive technology sees as a notification named by the line and made
// showing. Readers present such a notification wherever the focus is; one
// object per line keeps a burst whole and in order (a reused object would be
// read for its last name only).
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>

#include "VclFormImpl.h"
#include "VclText.h"

namespace vcl {

// An announcement's object. Its own class, so that the factory knows it by
// name: an interface made while the widget is built would be cached as a
// plain widget's.
class AnnouncementWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace {

using namespace std::chrono_literals;

// A reader asks for the name when the object shows; these bounds leave it
// ample time and keep the form's accessible children few.
constexpr std::size_t kKept = 16;
constexpr auto kLifetime = 30s;

std::deque<QPointer<AnnouncementWidget>> kept;  // oldest first; main thread only

QAccessibleInterface* AnnouncementAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(AnnouncementWidget::staticMetaObject.className())) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}  // namespace

void TApplication::Announce(const AnsiString& text) {
    if (!QAccessible::isActive() || text.empty()) return;
    TForm* form = MainForm();
    if (form == nullptr || form->impl() == nullptr || form->impl()->window.isNull()) return;

    static const bool installed = (QAccessible::installFactory(AnnouncementAccessible), true);
    (void)installed;

    while (!kept.empty() && (kept.front().isNull() || kept.size() >= kKept)) {
        delete kept.front().data();
        kept.pop_front();
    }
    auto* announcement = new AnnouncementWidget(form->impl()->window);
    announcement->setAttribute(Qt::WA_DontShowOnScreen);
    announcement->setAccessibleName(platform::text::ToQString(text));
    kept.emplace_back(announcement);
    QTimer::singleShot(kLifetime, announcement, &QObject::deleteLater);

    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace vcl

#include "VclAnnouncer.moc"
