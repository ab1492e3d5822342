// A transcript memo as its reader uses it: find by keyboard, links that open
// (and the clicks that must not), arrival times and the date line, the
// unread marker, zoom; its text always exactly what was added.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolTip>
#include <QTextBlock>
#include <QUrl>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;
using namespace std::chrono_literals;
using platform::testing::Pump;
using platform::testing::WaitUntil;

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

constexpr int kBound = 100;

class TChatForm : public TForm {
public:
    explicit TChatForm(TComponent* owner);
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
};

const FormData ChatFormData{
    .name = "Form1",
    .className = "TChatForm",
    .caption = "Chat",
    .width = 544,
    .height = 375,
    .controls = {
        {.name = "Memo1", .field = Field<&TChatForm::Memo1>, .left = 0, .top = 0, .width = 401, .height = 225,
         .lines = {""}, .tabOrder = 0, .readOnly = true, .scrollBars = TScrollStyle::ssVertical, .maxLines = kBound,
         .indentEntries = true, .transcript = true},
        {.name = "Memo2", .field = Field<&TChatForm::Memo2>, .left = 0, .top = 240, .width = 401, .height = 89,
         .lines = {""}, .tabOrder = 1},
    },
};

TChatForm::TChatForm(TComponent* owner) : TForm(owner, ChatFormData) {}

std::string Ansi(const char* utf8) { return cp1251::FromUtf8(utf8); }

// Keys with Cyrillic text, one by one as a keyboard sends them.
void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// What QDesktopServices was asked to open, instead of a browser.
class Opened : public QObject {
    Q_OBJECT
public:
    std::vector<QString> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url.toString(QUrl::FullyEncoded)); }
};

class VclTranscript : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Application->CreateForm(form);
        memo = Find<QPlainTextEdit>("Memo1");
        input = Find<QPlainTextEdit>("Memo2");
        ASSERT_TRUE(memo && input);
        window = memo->window();
        window->show();
        Activate(window);
        input->setFocus();
        for (const char* scheme : {"http", "https", "mailto", "file", "smb"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &opened, "Open");
    }
    void TearDown() override {
        for (const char* scheme : {"http", "https", "mailto", "file", "smb"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        Application->DestroyForms();
    }

    template <class W>
    static W* Find(const char* name) {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* w = qobject_cast<W*>(widget); w && w->objectName() == QLatin1String(name)) return w;
        return nullptr;
    }
    // Another window of the desktop, active once shown; the platform's own
    // activation of it is over before the test goes on.
    static void ShowOther(QWidget& other) {
        other.show();
        Pump(200ms);
        Activate(&other);
    }
    static void Activate(QWidget* w) {
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(WaitUntil([&] { return w->isActiveWindow(); }));
    }
    // Adds lines as entries and waits until the screen shows them.
    void Add(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) form->Memo1->Lines()->Add(line);
        Application->ProcessMessages();
    }
    // Where in the memo's viewport a text shows (the middle of its first character).
    QPoint PointOf(const QString& text) {
        const QTextCursor found = memo->document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(memo->document());
        at.setPosition(found.selectionStart() + 1);
        return memo->cursorRect(at).center();
    }
    void Click(const QString& text) {
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(text));
    }

    TChatForm* form = nullptr;
    QPlainTextEdit* memo = nullptr;
    QPlainTextEdit* input = nullptr;
    QWidget* window = nullptr;
    Opened opened;
};

TEST_F(VclTranscript, the_find_bar_works_by_keyboard_and_gives_the_focus_back) {
    Add({Ansi("Боря:Ёлку ставим?"), Ansi("Аня:ёлка уже стоит"), Ansi("Вася:а Елки-палки!"), Ansi("Боря:мой дом")});
    QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
    auto* box = Find<QLineEdit>("FindText");
    auto* count = Find<QLabel>("FindCount");
    ASSERT_TRUE(box && count);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), box);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Найти"));

    Type(box, QStringLiteral("ёлк"));
    ASSERT_TRUE(WaitUntil([&] { return !count->text().isEmpty(); }));  // after the typing pause
    EXPECT_EQ(count->text(), QStringLiteral("1 из 3"));
    EXPECT_EQ(memo->extraSelections().size(), 3);
    for (const QTextEdit::ExtraSelection& mark : memo->extraSelections())
        EXPECT_EQ(mark.cursor.selectedText().toLower().replace(QChar(u'ё'), QChar(u'е')), QStringLiteral("елк"));

    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(count->text(), QStringLiteral("2 из 3"));
    QTest::keyClick(box, Qt::Key_F3);
    QTest::keyClick(box, Qt::Key_F3);
    EXPECT_EQ(count->text(), QStringLiteral("1 из 3"));  // round from the last to the first
    QTest::keyClick(box, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(count->text(), QStringLiteral("3 из 3"));
    EXPECT_EQ(memo->textCursor().block().text(), QStringLiteral("Вася:а Елки-палки!"));

    Find<QCheckBox>("FindMatchCase")->setChecked(true);  // "ёлк" in lower case: only "ёлка"
    EXPECT_EQ(count->text(), QStringLiteral("1 из 1"));
    box->setText(QStringLiteral("мои"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(count->text(), QStringLiteral("Не найдено"));
    EXPECT_TRUE(memo->extraSelections().isEmpty());

    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), input);
    EXPECT_TRUE(memo->extraSelections().isEmpty());
}

TEST_F(VclTranscript, matches_stay_on_their_text_when_the_oldest_lines_leave) {
    std::vector<std::string> lines;
    for (int i = 0; i < kBound - 10; ++i) lines.push_back(i % 10 == 0 ? "find me " + std::to_string(i) : "other");
    Add(lines);
    QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
    auto* box = Find<QLineEdit>("FindText");
    box->setText(QStringLiteral("FIND ME"));
    QTest::keyClick(box, Qt::Key_Return);
    auto* count = Find<QLabel>("FindCount");
    EXPECT_EQ(count->text().section(QLatin1Char(' '), 2), QStringLiteral("9"));

    // Past the bound: the oldest tenth goes, "find me 0" with it; one comes.
    Add({"other", "other", "other", "other", "other", "other", "other", "other", "other", "other", "find me new"});
    const QList<QTextEdit::ExtraSelection> marks = memo->extraSelections();
    EXPECT_EQ(count->text().section(QLatin1Char(' '), 2), QStringLiteral("9"));
    ASSERT_EQ(marks.size(), 9);
    for (const QTextEdit::ExtraSelection& mark : marks) EXPECT_EQ(mark.cursor.selectedText(), QStringLiteral("find me"));
    EXPECT_EQ(marks.front().cursor.block().text(), QStringLiteral("find me 10"));
    EXPECT_EQ(marks.back().cursor.block().text(), QStringLiteral("find me new"));
}

TEST_F(VclTranscript, links_open_on_a_click_and_the_text_stays_what_arrived) {
    const std::vector<std::string> lines = {
        Ansi("Боря:см. (https://x.ru/Ёж)."), Ansi("Аня:file:///etc/passwd и smb://srv/c"),
        Ansi("Вася:https://\xD0\xB0pple.com/")};  // a Cyrillic "а"
    Add(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(form->Memo1->Lines()->Get(static_cast<int>(i) + 1), lines[i]);
    EXPECT_EQ(memo->toPlainText(), QString::fromUtf8(cp1251::ToUtf8(form->Memo1->Lines()->GetText())).replace("\r\n", "\n"));

    Pump(500ms);  // longer than a click that activates
    Click(QStringLiteral("https://x.ru"));
    Click(QStringLiteral("file:///etc"));
    Click(QStringLiteral("smb://"));
    EXPECT_EQ(opened.urls, (std::vector<QString>{QStringLiteral("https://x.ru/%D0%81%D0%B6")}));

    // The look-alike host opens as what it is.
    opened.urls.clear();
    Click(QStringLiteral("pple.com"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_TRUE(opened.urls[0].startsWith(QStringLiteral("https://xn--"))) << opened.urls[0].toStdString();

    // A drag that selects across a link opens nothing.
    opened.urls.clear();
    QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(QStringLiteral("https://x.ru")));
    QTest::mouseMove(memo->viewport(), PointOf(QStringLiteral("x.ru/")));
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(QStringLiteral("x.ru/")));
    EXPECT_TRUE(opened.urls.empty());

    // A flood of addresses leaves the document's formats as they were: it
    // keeps every distinct one it ever held.
    const auto formats = memo->document()->allFormats().size();
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("Boris:www.example.ru/" + std::to_string(i));
    Add(many);
    EXPECT_LE(memo->document()->allFormats().size(), formats + 2);
}

TEST_F(VclTranscript, the_click_that_brings_the_window_back_opens_no_link) {
    Add({"Boris:www.example.ru"});
    QWidget other;
    ShowOther(other);
    Activate(window);
    Click(QStringLiteral("www.example"));  // at once: the activating click
    EXPECT_TRUE(opened.urls.empty());
    Pump(500ms);
    Click(QStringLiteral("www.example"));
    EXPECT_EQ(opened.urls, (std::vector<QString>{QStringLiteral("http://www.example.ru")}));
}

TEST_F(VclTranscript, the_unread_marker_stands_at_the_first_line_that_came_in_the_background) {
    Add({"Boris:seen"});
    QWidget other;
    ShowOther(other);
    Add({"Boris:first unseen", "Boris:second unseen"});
    Activate(window);
    EXPECT_EQ(memo->accessibleDescription(), QStringLiteral("Непрочитанные сообщения начинаются со строки: Boris:first unseen"));
    Add({"Boris:while here"});  // read as it comes: the marker stays where it is
    EXPECT_TRUE(memo->accessibleDescription().endsWith(QStringLiteral("first unseen")));

    Activate(&other);  // left: the marker goes
    EXPECT_TRUE(memo->accessibleDescription().isEmpty());
    Activate(window);  // back with nothing new: no marker
    EXPECT_TRUE(memo->accessibleDescription().isEmpty());
    EXPECT_EQ(form->Memo1->Lines()->Get(1), "Boris:seen");
}

TEST_F(VclTranscript, each_entry_knows_when_it_came_and_zoom_sizes_both_boxes) {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Add({"Boris:line\r\nits second line"});
    const QPoint onLine = PointOf(QStringLiteral("its second"));
    QHelpEvent help(QEvent::ToolTip, onLine, memo->viewport()->mapToGlobal(onLine));
    QApplication::sendEvent(memo->viewport(), &help);
    // The full time of the entry, from its further line too.
    const QString tip = QToolTip::text();
    ASSERT_TRUE(tip.startsWith(QStringLiteral("получено "))) << tip.toStdString();
    const QDateTime shown = QDateTime::fromString(tip.mid(9), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, QDateTime::currentDateTime());

    auto size = [](QPlainTextEdit* edit) { return QFontInfo(edit->font()).pixelSize(); };
    const int memoSize = size(memo), inputSize = size(input);
    QTest::keyClick(input, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(size(memo), memoSize);
    EXPECT_GT(size(input), inputSize);
    QTest::keyClick(input, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(size(memo), memoSize);
    EXPECT_EQ(size(input), inputSize);
}

// Run under faketime from just before midnight (ctest: transcript_date_line).
TEST_F(VclTranscript, a_date_line_stands_where_the_day_changes) {
    if (std::getenv("FAKETIME") == nullptr) GTEST_SKIP() << "run under faketime";
    const QDate first = QDate::currentDate();
    Add({"Boris:before midnight"});
    ASSERT_TRUE(WaitUntil([&] { return QDate::currentDate() != first; }, 10s));
    Add({"Boris:after midnight", "Boris:later"});
    const QTextBlock before = memo->document()->findBlockByNumber(1), after = before.next(), later = after.next();
    const int room = memo->fontMetrics().height();
    // Room for the date above the first entry of the new day only.
    EXPECT_EQ(before.layout()->lineAt(0).y(), 0);
    EXPECT_GE(after.layout()->lineAt(0).y(), room);
    EXPECT_EQ(later.layout()->lineAt(0).y(), 0);
    // What the line says: the new day, in Russian.
    const QString date = QLocale(QLocale::Russian).toString(QDate::currentDate(), QStringLiteral("d MMMM"));
    EXPECT_EQ(date, QStringLiteral("15 декабря"));
    EXPECT_EQ(form->Memo1->Lines()->Get(2), "Boris:after midnight");
}

}  // namespace

#include "VclTranscriptTest.moc"
