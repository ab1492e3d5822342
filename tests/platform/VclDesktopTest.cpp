// What a desktop user meets in the toolkit: Enter on buttons, names for
// assistive technology, 8-bit boxes, Qt's own texts in Russian, and failures
// that name their cause.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "platform/win32/Win32.h"
#include "platform/winsock/WinSock.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;
using namespace win;

namespace {

// File scope lets the form's handlers write here while the tests read; Desktop::SetUp empties it,
// so each test counts from zero.
std::vector<std::string> clicks;  // names of the buttons pressed, in order

class TDesktopForm : public TForm {
public:
    explicit TDesktopForm(TComponent* owner);
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label1 = nullptr;
    TEdit* Edit1 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TListBox* ListBox1 = nullptr;
    void Button1Click(TObject*) { clicks.push_back("Button1"); }
    void Button2Click(TObject*) { clicks.push_back("Button2"); }
};

// The data covers the three ways a control gets an accessible name: Button1 by its caption, Edit1
// through the label whose focusControl points at it, Memo1 by accessibleName. Memo2 and ListBox1
// have none of these and must stay nameless. A lines value of {""} is one empty line, so both
// memos start with the text CR LF, which the key cases below count on.
const FormData DesktopFormData{
    .name = "Form1",
    .className = "TDesktopForm",
    .caption = cp1251::Literal("Клиент"),
    .width = 544,
    .height = 375,
    .controls = {
        {.name = "Label1", .field = Field<&TDesktopForm::Label1>, .left = 48, .top = 32, .width = 133, .height = 13,
         .caption = cp1251::Literal("Введите свое имя"), .focusControl = "Edit1"},
        {.name = "Edit1", .field = Field<&TDesktopForm::Edit1>, .left = 48, .top = 72, .width = 121, .height = 21,
         .caption = "Tovren", .tabOrder = 0},
        {.name = "Button1", .field = Field<&TDesktopForm::Button1>, .left = 208, .top = 216, .width = 75,
         .height = 25, .caption = cp1251::Literal("Ок"), .tabOrder = 1, .onClick = Method<&TDesktopForm::Button1Click>},
        {.name = "Memo1", .field = Field<&TDesktopForm::Memo1>, .top = 240, .width = 201, .height = 89,
         .lines = {""}, .tabOrder = 2, .readOnly = true, .accessibleName = cp1251::Literal("Сообщения")},
        {.name = "Memo2", .field = Field<&TDesktopForm::Memo2>, .left = 210, .top = 240, .width = 201, .height = 89,
         .lines = {""}, .tabOrder = 3, .maxLength = 40, .ctrlEnterClicks = "Button2"},
        {.name = "ListBox1", .field = Field<&TDesktopForm::ListBox1>, .left = 408, .top = 8, .width = 121,
         .height = 225, .tabOrder = 4},
        {.name = "Button2", .field = Field<&TDesktopForm::Button2>, .left = 424, .top = 272, .width = 75,
         .height = 25, .caption = cp1251::Literal("Послать"), .tabOrder = 5,
         .onClick = Method<&TDesktopForm::Button2Click>},
    },
};

TDesktopForm::TDesktopForm(TComponent* owner) : TForm(owner, DesktopFormData) {}

// The widget that shows a control, found as the user's tools find it.
QWidget* WidgetOf(const TControl& control) {
    // The search spans the widgets of all windows and takes the first visible match, so a
    // control's name must be unique among what is on the screen. A hidden or absent control gives
    // nullptr, which callers turn into a test failure.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QString::fromStdString(control.Name) && widget->isVisible()) return widget;
    return nullptr;
}

QWidget* WindowOf(const TForm& form) {
    // Only top-level widgets are considered here, so a child control that happened to share the
    // form's name could not be taken for the window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QString::fromStdString(form.Name) && widget->isVisible()) return widget;
    return nullptr;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// Each test gets a fresh form in an active window. A fatal failure in SetUp skips the test body,
// but TearDown still runs and destroys the form.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        clicks.clear();
        Application->Initialize();
        // CreateForm fills in the member pointer, and the next line dereferences it to look for
        // the window on the screen.
        Application->CreateForm(form);
        QWidget* window = WindowOf(*form);
        ASSERT_NE(window, nullptr);
        // Qt reports keyboard focus only inside the active window, so without this the hasFocus
        // check in DesktopKeys would fail even after SetFocus.
        QApplication::setActiveWindow(window);
    }
    void TearDown() override { Application->DestroyForms(); }

    TDesktopForm* form = nullptr;
};

// ---- Enter on buttons

struct KeyCase {
    const char* control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // An empty vector means that no button may be pressed at all, not that the outcome is left
    // open.
    std::vector<std::string> clicked;
    std::string textAfter;  // of the focused control, Windows-1251
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to describe the parameter. Key
// and modifiers are printed in hexadecimal, so Return reads 1000004, and the stream is set back to
// decimal because GoogleTest goes on writing to it.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.control << " key " << std::hex << c.key << " modifiers " << c.modifiers.toInt() << std::dec;
}

// Clicks and text are compared as one value, so a failure shows both: whether a button was pressed
// and whether the key also changed the text.
struct KeyEffect {
    std::vector<std::string> clicked;
    std::string textAfter;
    bool operator==(const KeyEffect&) const = default;
};

void PrintTo(const KeyEffect& e, std::ostream* out) {
    *out << "clicked {";
    for (const auto& name : e.clicked) *out << name << " ";
    *out << "} text \"" << e.textAfter << "\"";
}

class DesktopKeys : public Desktop, public ::testing::WithParamInterface<KeyCase> {};

// The key events go straight to the focused widget, and the result is read from two places: the
// handlers' list of clicks and the control's own text.
TEST_P(DesktopKeys, enter_presses_a_focused_button_and_no_button_from_a_box) {
    const KeyCase& c = GetParam();
    TControl* control = form->FindComponent(c.control);
    ASSERT_NE(control, nullptr);
    control->SetFocus();
    QWidget* widget = WidgetOf(*control);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->hasFocus());

    // A key event carries its text as well as its key code, and a text box may act on either.
    // Return and keypad Enter both carry a carriage return, as they do from a real keyboard.
    const QString text = c.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text);
    QApplication::sendEvent(widget, &press);
    // A Qt button goes down when Space is pressed and clicks when it is released, so the press
    // alone would leave the Space case without a click.
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
    QApplication::sendEvent(widget, &release);

    EXPECT_EQ((KeyEffect{clicks, control->Text()}), (KeyEffect{c.clicked, c.textAfter}));
}

// Both memo outcomes start from CR LF. Plain Enter inserts a second break and gives CR LF CR LF
// with no click; Ctrl+Enter clicks Button2 and must leave CR LF untouched. The list box has no
// items, so its text is empty before and after.
INSTANTIATE_TEST_SUITE_P(
    FocusedControl, DesktopKeys,
    ::testing::Values(KeyCase{"Button1", Qt::Key_Return, Qt::NoModifier, {"Button1"}, cp1251::Literal("Ок")},
                      KeyCase{"Button1", Qt::Key_Enter, Qt::KeypadModifier, {"Button1"}, cp1251::Literal("Ок")},
                      KeyCase{"Button1", Qt::Key_Space, Qt::NoModifier, {"Button1"}, cp1251::Literal("Ок")},
                      KeyCase{"Button2", Qt::Key_Return, Qt::NoModifier, {"Button2"}, cp1251::Literal("Послать")},
                      KeyCase{"Edit1", Qt::Key_Return, Qt::NoModifier, {}, "Tovren"},
                      KeyCase{"Edit1", Qt::Key_Enter, Qt::KeypadModifier, {}, "Tovren"},
                      // The input box: Enter starts a new line (at the caret, before the empty line).
                      KeyCase{"Memo2", Qt::Key_Return, Qt::NoModifier, {}, "\r\n\r\n"},
                      KeyCase{"Memo2", Qt::Key_Enter, Qt::KeypadModifier, {}, "\r\n\r\n"},
                      KeyCase{"Memo2", Qt::Key_Return, Qt::ControlModifier, {"Button2"}, "\r\n"},
                      KeyCase{"ListBox1", Qt::Key_Return, Qt::NoModifier, {}, ""}));

// ---- Accessible names

struct Named {
    std::string control, name;
    bool operator==(const Named&) const = default;
};
void PrintTo(const Named& n, std::ostream* out) { *out << n.control << ": \"" << n.name << "\""; }

TEST_F(Desktop, controls_are_named_by_caption_label_or_form_data_and_the_window_is_a_window) {
    std::vector<Named> named;
    // Walking the form data keeps the results in its order, which is the order of the expected
    // list below.
    for (const ControlData& data : DesktopFormData.controls) {
        // A control that is not on the screen gives a null widget here, for which Qt returns a
        // null interface, so the assertion below reports it by name.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(WidgetOf(*form->FindComponent(data.name)));
        ASSERT_NE(accessible, nullptr) << data.name;
        named.push_back({data.name, Utf8(accessible->text(QAccessible::Name))});
    }
    // Comparing the whole list shows all wrong names in one failure. The empty names matter as
    // much as the others: a screen reader must not be given an internal name such as Memo2.
    EXPECT_EQ(named, (std::vector<Named>{{"Label1", "Введите свое имя"},
                                         {"Edit1", "Введите свое имя"},
                                         {"Button1", "Ок"},
                                         {"Memo1", "Сообщения"},
                                         {"Memo2", ""},
                                         {"ListBox1", ""},
                                         {"Button2", "Послать"}}));

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(WindowOf(*form));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(Utf8(window->text(QAccessible::Name)), "Клиент");

    // The edit box is labelled by its label, as a screen reader asks.
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(WidgetOf(*form->Edit1));
    // Each relation is a pair of the related object's interface and the kind of relation, so the
    // label itself is the first half of the pair.
    auto labels = edit->relations(QAccessible::Label);
    // This has to be fatal, because taking the front of an empty list below would be undefined
    // behaviour.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(Utf8(labels.front().first->text(QAccessible::Name)), "Введите свое имя");
}

// ---- 8-bit boxes

struct Entry {
    // This also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between entries.
    const char* how;
    void (*enter)(QWidget* widget, const QString& text);
};
void PrintTo(const Entry& e, std::ostream* out) { *out << e.how; }

void TypeInto(QWidget* widget, const QString& text) {
    // Going by code points rather than UTF-16 units sends the emoji, a surrogate pair, as one key
    // press. Split into two events it could turn into two question marks instead of one.
    for (char32_t cp : text.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(&cp, 1));
        QApplication::sendEvent(widget, &press);
    }
}

void PasteInto(QWidget* widget, const QString& text) {
    QApplication::clipboard()->setText(text);
    // The two widget classes share no paste method, so both casts are tried; for a given box at
    // most one of them succeeds.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->paste();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) memo->paste();
}

void CommitInto(QWidget* widget, const QString& text) {
    // An input method first shows its composition as preedit text, which is not yet part of the
    // box's contents, and then commits it. Sending both steps checks that the composition leaves
    // nothing behind beside the committed text.
    QInputMethodEvent preedit(text, {});
    QApplication::sendEvent(widget, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

class EightBitBoxes : public Desktop, public ::testing::WithParamInterface<Entry> {};

TEST_P(EightBitBoxes, show_what_windows_1251_lacks_as_question_marks_at_once) {
    // Latin letters with marks and CJK are not in Windows-1251; the euro sign
    // and Cyrillic are; an emoji is one character, one '?'.
    const QString typed = QString::fromUtf8("Zażółć € 日本 Жук 😀");
    // Of the first word only Z and a exist in Windows-1251, so its other four letters become four
    // question marks. The euro sign is the byte 0x88, and the two CJK characters give two question
    // marks.
    const std::string held = "Za???? \x88 ?? " + std::string(cp1251::Literal("Жук")) + " ?";
    const std::string shown = "Za???? € ?? Жук ?";

    form->Edit1->SetText("");
    QWidget* edit = WidgetOf(*form->Edit1);
    form->Edit1->SetFocus();
    GetParam().enter(edit, typed);
    // The screen is checked before the model, so a box that replaced characters only in what it
    // stores, and went on showing the originals, would fail here.
    EXPECT_EQ(Utf8(static_cast<QLineEdit*>(edit)->text()), shown);
    EXPECT_EQ(form->Edit1->Text(), held);

    // Clearing removes the form data's empty line too, so the memo ends up with the same text as
    // the edit box, without a trailing CR LF. That text is 17 bytes long and stays under the
    // memo's limit of 40.
    form->Memo2->Lines()->Clear();
    QWidget* memo = WidgetOf(*form->Memo2);
    form->Memo2->SetFocus();
    GetParam().enter(memo, typed);
    EXPECT_EQ(Utf8(static_cast<QPlainTextEdit*>(memo)->toPlainText()), shown);
    EXPECT_EQ(form->Memo2->Lines()->GetText(), held);
}

INSTANTIATE_TEST_SUITE_P(Entered, EightBitBoxes,
                         ::testing::Values(Entry{"typed", TypeInto}, Entry{"pasted", PasteInto},
                                           Entry{"committed_by_an_input_method", CommitInto}),
                         [](const auto& info) { return std::string(info.param.how); });

TEST_F(Desktop, a_paste_into_a_limited_memo_keeps_what_fits_after_replacing) {
    form->Memo2->Lines()->Clear();
    form->Memo2->SetFocus();
    // Thirty repeats make 60 characters, which become 60 one-byte question marks, of which the
    // first 40 fit. Measured in UTF-8 the same text would be 180 bytes, so the limit has to apply
    // to the replaced text.
    PasteInto(WidgetOf(*form->Memo2), QString::fromUtf8("日本").repeated(30));
    EXPECT_EQ(form->Memo2->Lines()->GetText(), std::string(40, '?'));
}

// ---- Qt's own texts

TEST_F(Desktop, qt_own_texts_are_russian_where_the_translations_are_installed) {
    const QDir translations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Without the translation file Qt returns the source text and the comparisons below could not
    // hold, so the test is skipped rather than failed.
    if (!translations.exists(QStringLiteral("qtbase_ru.qm"))) GTEST_SKIP() << "qtbase_ru.qm is not installed";
    // The edit boxes' context menu.
    for (const auto& [context, text] : {std::pair{"QLineEdit", "&Undo"}, std::pair{"QLineEdit", "Select All"},
                                        std::pair{"QWidgetTextControl", "&Paste"}})
        EXPECT_NE(QCoreApplication::translate(context, text), QString::fromLatin1(text)) << context << " " << text;
}

// ---- Failures that name their cause

std::string Program() { return program_invocation_short_name; }

// Each case pairs a call that fails with the step a program would name and the reason expected in
// the message. The reason is not handed to ReportFailure, which has to find it from the failed
// call.
struct Reported {
    const char* what;
    int (*fail)();  // makes a socket call fail
    const char* step;
    std::string reason;
};
void PrintTo(const Reported& r, std::ostream* out) { *out << r.what; }

class FailureReport : public ::testing::TestWithParam<Reported> {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    }
    void TearDown() override {
        // An injected fault that was not used up would otherwise strike a socket call in a later
        // test.
        platform::testing::ClearFaults();
        WSACleanup();
    }
};

int BindTwice() {
    SOCKET first = socket(AF_INET, SOCK_STREAM, 0), second = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons(5000);
    bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // With the first socket listening the port is firmly taken, so the second bind fails with
    // "Address already in use".
    listen(first, 1);
    int result = bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address);
    closesocket(second);
    closesocket(first);
    return result;
}

int ConnectTo(const char* text, u_short port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // inet_addr reads dotted addresses only and looks up no names. For "localhost" it returns
    // INADDR_NONE, and the report is expected to say so rather than give a network error.
    address.sin_addr.s_addr = static_cast<std::uint32_t>(inet_addr(text));
    address.sin_port = htons(port);
    int result = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The reason must survive calls that succeed after the failure.
    closesocket(s);
    return result;
}

TEST_P(FailureReport, writes_program_step_and_the_systems_reason_to_stderr) {
    // The failure has to happen first, and on this thread, because ReportFailure below receives
    // only the step.
    ASSERT_EQ(GetParam().fail(), SOCKET_ERROR);
    ::testing::internal::CaptureStderr();
    ReportFailure(GetParam().step);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              Program() + ": " + GetParam().step + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailureReport,
    ::testing::Values(
        Reported{"port_taken", BindTwice, "bind to port 5000", "Address already in use"},
        Reported{"refused", [] { return ConnectTo("127.0.0.1", 1); }, "connect to 127.0.0.1:1", "Connection refused"},
        Reported{"host_name", [] { return ConnectTo("localhost", 5000); }, "connect to localhost:5000",
                 "not an IPv4 address"},
        Reported{"injected", [] {
                     // Running out of buffers cannot be provoked on demand, so the fault is
                     // planted for the next listen call; the socket call before it is not
                     // affected.
                     platform::testing::FailNext(platform::Call::Listen, WSAENOBUFS);
                     SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
                     int result = listen(s, 1);
                     closesocket(s);
                     return result;
                 }, "listen on port 5000", "No buffer space available"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ListeningReport, names_the_port_and_every_ipv4_address_of_the_host_on_one_flushed_line) {
    ::testing::internal::CaptureStdout();
    ReportListening(5000);
    std::string line = ::testing::internal::GetCapturedStdout();
    const std::string start = Program() + ": listening on port 5000 (";
    // This is fatal because the checks below rely on the line being at least this long; on a
    // shorter one the position size minus 2 could wrap around.
    ASSERT_EQ(line.substr(0, start.size()), start);
    EXPECT_EQ(line.substr(line.size() - 2), ")\n");
    EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
    // The first newline is also the last character, so the report is a single line however many
    // addresses the host has.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
