/*
 * Reads what the Qt widgets behind a form's controls are showing, and plays the user by sending
 * them events. Each control is followed through impl() to its widget, whose Qt class decides what
 * can be read from it; where there is no widget, the result is empty or nothing happens. Events go
 * straight to the widget with sendEvent, so they are handled before the call returns and without
 * regard to which window is active. All of this touches widgets directly and so belongs on the
 * main thread.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

#include "VclControlImpl.h"
#include "VclEditWidget.h"
#include "VclFormImpl.h"
#include "VclText.h"

namespace platform::testing {
namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

void Describe(const QWidget& widget, Shown& shown) {
    shown.visible = widget.isVisible();
    shown.left = widget.x();
    shown.top = widget.y();
    shown.width = widget.width();
    shown.height = widget.height();
    // What assistive technology reads: a set name, else a caption or a label's text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&widget));
    // Not every widget need have an accessible interface; without one the name stays empty.
    shown.accessibleName = accessible ? Utf8(accessible->text(QAccessible::Name)) : std::string();
    shown.fontFamily = Utf8(widget.font().family());
    // Qt reports -1 here for a font whose size was set in points.
    shown.fontPixelSize = widget.font().pixelSize();
}

// Both halves of a key stroke are sent, since some widgets act on the release: a button pressed
// with Space clicks only then. `text` is what an edit inserts, `key` what shortcuts and navigation
// look at.
void Send(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

}  // namespace

Shown Inspect(const vcl::TForm& form) {
    Shown shown;
    // A form may have no implementation or no window yet; both give a default Shown, which reads
    // as not visible.
    QWidget* window = form.impl() ? form.impl()->window.data() : nullptr;
    if (window == nullptr) return shown;
    Describe(*window, shown);
    shown.text = Utf8(window->windowTitle());
    return shown;
}

Shown Inspect(const vcl::TControl& control) {
    Shown shown;
    QWidget* widget = control.impl()->Widget();
    if (widget == nullptr) return shown;
    Describe(*widget, shown);
    // The casts below exclude one another, so at most one of them fills in the text; a widget of
    // another class keeps it empty.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown.text = Utf8(button->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) shown.text = Utf8(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        shown.text = Utf8(edit->text());
        shown.readOnly = edit->isReadOnly();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        shown.text = Utf8(memo->toPlainText());
        shown.readOnly = memo->isReadOnly();
        // Tells whether the memo may show a scroll bar, not whether one is on the screen at the
        // moment.
        shown.verticalScrollBar = memo->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        QScrollBar* bar = memo->verticalScrollBar();
        // Also true when the whole text fits, as value and maximum are then both 0.
        shown.showsEnd = bar->value() == bar->maximum();
    }
    if (auto* list = qobject_cast<QListWidget*>(widget))
        for (int i = 0; i < list->count(); ++i) shown.text += Utf8(list->item(i)->text()) + "\n";
    return shown;
}

std::string Indents(const vcl::TControl& memo) {
    auto* screen = qobject_cast<QPlainTextEdit*>(memo.impl()->Widget());
    if (!screen) return {};
    // The memo's text as the screen's plain text shows it.
    auto caughtUp = [&] {
        QString expected;
        {
            // The lock covers only the copying of the text; the screen is read after it is
            // released, so no Qt call on the widget runs under the mutex.
            locks::MutexLock lock(memo.impl()->mutex);
            expected = platform::text::MemoToQString(memo.impl()->text);
        }
        // toPlainText gives line separators as newlines and no-break spaces as plain ones, so the
        // expected text needs the same changes or the two would never match.
        expected.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0xA0), QLatin1Char(' '));
        return screen->toPlainText() == expected;
    };
    // The screen may lag behind the control's text, and waiting runs the event loop so that it can
    // catch up. Measuring sooner could describe an older text.
    if (!WaitUntil(caughtUp)) return {};
    // The start of the first line serves as the margin, so every other line is measured against
    // it.
    const int margin = screen->cursorRect(QTextCursor(screen->document()->firstBlock())).left();
    // Two spaces in the widget's own font, so the test holds whatever font is in use.
    const int step = screen->fontMetrics().horizontalAdvance(QStringLiteral("  "));
    std::string indents;
    for (QTextBlock block = screen->document()->firstBlock(); block.isValid(); block = block.next()) {
        QTextCursor at(block);
        screen->cursorRect(at);  // lays the block out
        if (block != screen->document()->firstBlock()) indents += '|';
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            // textStart counts from the start of the block, while the cursor wants a position in
            // the document.
            at.setPosition(block.position() + block.layout()->lineAt(i).textStart());
            const int x = screen->cursorRect(at).left();
            // With the margin at 4 and a step of 8, a line at 4 gives '0', at 12 '2' and at 9 '?'.
            // A block wrapped into two lines, the second indented, followed by a short block reads
            // "02|0".
            indents += x == margin ? '0' : x == margin + step ? '2' : '?';
        }
    }
    return indents;
}

std::string Highlights(const vcl::TControl& memo) {
    auto* screen = qobject_cast<QPlainTextEdit*>(memo.impl()->Widget());
    std::string shown;
    if (!screen) return shown;
    // Goes by blocks, so a long line wrapped on the screen still gives one digit; three lines with
    // the middle one highlighted give "010".
    for (QTextBlock block = screen->document()->firstBlock(); block.isValid(); block = block.next())
        shown += block.blockFormat().background().style() != Qt::NoBrush ? '1' : '0';
    return shown;
}

std::vector<std::string> MarkedWords(const vcl::TControl& memo) {
    auto* screen = qobject_cast<QPlainTextEdit*>(memo.impl()->Widget());
    std::vector<std::string> words;
    if (!screen) return words;
    // Looks at the formats laid over each block's layout, where a syntax highlighter puts its
    // marks, and not at the character formats stored in the document. Ranges count from the start
    // of their block, as mid() does.
    for (QTextBlock block = screen->document()->firstBlock(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words.push_back(Utf8(block.text().mid(range.start, range.length)));
    return words;
}

std::vector<std::string> ContextMenu(vcl::TControl& memo, std::string_view word, std::string_view choose) {
    auto* screen = qobject_cast<QPlainTextEdit*>(memo.impl()->Widget());
    std::vector<std::string> entries;
    if (!screen) return entries;
    // A block break is one character in the plain text and one position in the document, so the
    // index found serves as a cursor position. The first match counts even inside a longer word.
    const int at = static_cast<int>(screen->document()->toPlainText().indexOf(QString::fromUtf8(word)));
    if (at < 0) return entries;
    QTextCursor cursor(screen->document());
    // One past the first letter, so the click falls within the word and not on the boundary before
    // it.
    cursor.setPosition(at + 1);
    const QPoint point = screen->cursorRect(cursor).center();
    // cursorRect is in the viewport's coordinates, so the event goes to the viewport and not to
    // the memo around it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, screen->viewport()->mapToGlobal(point));
    QApplication::sendEvent(screen->viewport(), &event);
    // Works because the menu is still open when sendEvent returns; a menu run with exec() would
    // hold this call until it was closed.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return entries;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        entries.push_back(Utf8(action->text()));
        if (!choose.empty() && action->text() == QString::fromUtf8(choose)) chosen = action;
    }
    // Waits until the loop has listed every entry, so the result is complete whatever the action
    // changes.
    if (chosen) chosen->trigger();
    menu->close();
    return entries;
}

std::vector<std::string> TabChain(const vcl::TForm& form) {
    std::vector<std::string> names;
    if (form.impl() == nullptr) return names;
    std::vector<QWidget*> stops;
    const vcl::TControl* first = nullptr;
    for (auto& control : form.impl()->controls) {
        QWidget* widget = control->impl()->Widget();
        // TabFocus is one bit of the policy, so a widget that also takes focus by click counts as
        // a stop.
        if (widget == nullptr || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        stops.push_back(widget);
        // The lowest tab order that is not negative starts the walk; on a tie the earlier control
        // in the form's list wins.
        if (control->TabOrder() >= 0 && (first == nullptr || control->TabOrder() < first->TabOrder()))
            first = control.get();
    }
    if (first == nullptr) return names;
    QWidget* start = first->impl()->Widget();
    QWidget* w = start;
    // Qt's focus chain is a ring, so following it from the start leads back there after one round.
    // The body runs before the test, or the first stop would end the walk at once.
    do {
        // The ring also holds widgets that are no tab stops, such as the window itself; those are
        // passed over.
        if (std::find(stops.begin(), stops.end(), w) != stops.end()) names.push_back(Utf8(w->objectName()));
        w = w->nextInFocusChain();
    } while (w != start);
    return names;
}

void Type(vcl::TControl& control, std::string_view utf8) {
    QWidget* widget = control.impl()->Widget();
    if (widget == nullptr) return;
    // Goes by whole code points, so a character that takes two UTF-16 units arrives as one key
    // press and not as two halves.
    for (char32_t cp : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4()) {
        // Enter and Space carry their key codes because widgets react to those; other characters
        // are sent with key 0 and told by their text alone.
        if (cp == '\n')
            Send(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else if (cp == ' ')
            Send(widget, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        else
            Send(widget, 0, Qt::NoModifier, QString::fromUcs4(&cp, 1));
    }
}

void PressCtrlEnter(vcl::TControl& control) {
    QWidget* widget = control.impl()->Widget();
    if (widget != nullptr) Send(widget, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
}

void CloseByWindowManager(vcl::TForm& form) {
    QWidget* window = form.impl() ? form.impl()->window.data() : nullptr;
    if (window == nullptr) return;
    // Unlike QWidget::close(), sending the event only runs the window's close handling; hiding the
    // window is left to that handling.
    QCloseEvent event;
    QApplication::sendEvent(window, &event);
}

namespace {
// Null for a control that is no EditWidget or has no completer. A list that is returned may still
// be closed, so callers also test whether it is visible.
QAbstractItemView* DropDownOf(const vcl::TControl& control) {
    auto* edit = dynamic_cast<vcl::EditWidget*>(control.impl()->Widget());
    return edit && edit->Suggestions() ? edit->Suggestions()->popup() : nullptr;
}
}  // namespace

void PressDown(vcl::TControl& control) {
    QWidget* widget = control.impl()->Widget();
    // An open drop-down takes the keyboard, as it would for a user, so the key goes to the list
    // and moves its selection; otherwise it goes to the box.
    if (QAbstractItemView* list = DropDownOf(control); list && list->isVisible()) widget = list;
    if (widget != nullptr) Send(widget, Qt::Key_Down, Qt::NoModifier, QString());
}

std::vector<std::string> DropDown(const vcl::TControl& control) {
    std::vector<std::string> shown;
    QAbstractItemView* list = DropDownOf(control);
    if (list == nullptr || !list->isVisible()) return shown;
    // Reads the model and not the painted list, so entries scrolled out of sight are included.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown.push_back(list->model()->index(row, 0).data(Qt::DisplayRole).toString().toStdString());
    return shown;
}

void Choose(vcl::TControl& control, int row) {
    QAbstractItemView* list = DropDownOf(control);
    if (list == nullptr || !list->isVisible()) return;
    // visualRect is in the viewport's coordinates, which is why the clicks below go to the
    // viewport. Rows count from 0, in the order DropDown returns them.
    const QPointF at = list->visualRect(list->model()->index(row, 0)).center();
    const QPointF global = list->viewport()->mapToGlobal(at);
    // Both events are needed, as an item view reports a click on the release over the entry that
    // was pressed. The held buttons are those after the event, hence none on the release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &click);
    }
}

}  // namespace platform::testing
