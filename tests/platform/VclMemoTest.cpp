// A memo as a log and a transcript: the bound on its lines, and the
// indentation of an entry's further lines, in the model and on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "platform/vcl/Vcl.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;
using platform::testing::WaitUntil;

namespace {

constexpr int kBound = 10000;

class TLogForm : public TForm {
public:
    explicit TLogForm(TComponent* owner);
    TRichEdit* RichEdit1 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;  // an input box
    TMemo* Memo3 = nullptr;  // a log with a small bound
};

const FormData LogFormData{
    .name = "Form1",
    .className = "TLogForm",
    .caption = "Log",
    .width = 544,
    .height = 375,
    .controls = {
        {.name = "RichEdit1", .field = Field<&TLogForm::RichEdit1>, .left = 8, .top = 8, .width = 250,
         .height = 289, .lines = {""}, .tabOrder = 0, .maxLines = kBound, .indentEntries = true},
        {.name = "Memo1", .field = Field<&TLogForm::Memo1>, .left = 270, .top = 8, .width = 260, .height = 289,
         .lines = {""}, .tabOrder = 1, .readOnly = true, .scrollBars = TScrollStyle::ssVertical,
         .indentEntries = true},
        {.name = "Memo2", .field = Field<&TLogForm::Memo2>, .left = 8, .top = 300, .width = 250, .height = 60,
         .lines = {""}, .tabOrder = 2},
        {.name = "Memo3", .field = Field<&TLogForm::Memo3>, .left = 270, .top = 300, .width = 260, .height = 60,
         .lines = {""}, .tabOrder = 3, .readOnly = true, .maxLines = 10},
    },
};

TLogForm::TLogForm(TComponent* owner) : TForm(owner, LogFormData) {}

class VclMemo : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Application->CreateForm(form);
    }
    void TearDown() override { Application->DestroyForms(); }

    // The widget that shows a control, found as the user's tools would: by its name.
    static QPlainTextEdit* Screen(const char* name) {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* memo = qobject_cast<QPlainTextEdit*>(widget);
                memo && memo->objectName() == QLatin1String(name) && memo->window()->isVisible())
                return memo;
        return nullptr;
    }

    // The model's text as the screen shows it: a line break is a new line.
    static QString Shown(const TMemo& memo) {
        QString shown = QString::fromLatin1(memo.Lines()->GetText());
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return shown;
    }

    TLogForm* form = nullptr;
};

std::string Line(int n) { return "line " + std::to_string(n); }

TEST_F(VclMemo, a_bounded_memo_drops_its_oldest_tenth_at_once_and_the_screen_drops_the_same_lines) {
    TStrings& lines = *form->RichEdit1->Lines();
    QPlainTextEdit* screen = Screen("RichEdit1");
    ASSERT_NE(screen, nullptr);
    // From the main thread the screen follows every line; from a worker one
    // refresh takes many lines, some of them already trimmed.
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "main thread");
        form->RichEdit1->SetText("\r\n");
        int next = 0, lastIndex = -1;
        auto add = [&](int count) {
            auto run = [&] {
                for (int i = 0; i < count; ++i) lastIndex = lines.Add(Line(next++));
            };
            worker ? std::thread(run).join() : run();
        };

        add(kBound - 1);  // with the form data's empty line: exactly at the bound
        EXPECT_EQ(lines.Count(), kBound);
        EXPECT_EQ(lines.Get(0), "");
        add(1);  // one beyond: the oldest tenth and that one go
        EXPECT_EQ(lines.Count(), kBound - kBound / 10);
        EXPECT_EQ(lines.Get(0), Line(kBound / 10));
        EXPECT_EQ(lastIndex, lines.Count() - 1);
        EXPECT_EQ(lines.Get(lastIndex), Line(next - 1));
        add(kBound / 10 + 5);  // grows to the bound again, then one chunk goes
        EXPECT_EQ(lines.Count(), kBound - kBound / 10 + 4);
        EXPECT_EQ(lines.Get(0), Line(2 * (kBound / 10) + 1));
        EXPECT_EQ(lines.Get(lines.Count() - 1), Line(next - 1));

        ASSERT_TRUE(WaitUntil([&] { return screen->toPlainText() == Shown(*form->RichEdit1); }))
            << screen->document()->blockCount() << " blocks on the screen";
        // The empty line after the last CR LF is a block the model does not count.
        EXPECT_EQ(screen->document()->blockCount() - 1, lines.Count());
    }
}

// A flooded log is drawn a few times a second; once the flood is over, as
// often as before.
TEST_F(VclMemo, a_flooded_log_is_drawn_less_often_until_the_flood_ends) {
    TStrings& lines = *form->RichEdit1->Lines();
    QPlainTextEdit* screen = Screen("RichEdit1");
    ASSERT_NE(screen, nullptr);
    int next = 0;
    // Adds lines from a worker; the milliseconds until the screen shows the last.
    auto shownAfter = [&](int count) {
        std::thread([&] {
            for (int i = 0; i < count; ++i) lines.Add(Line(next++));
        }).join();
        const QString last = QString::fromStdString(Line(next - 1)) + QLatin1Char('\n');
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitUntil([&] { return screen->toPlainText().endsWith(last); }));
        return clock.elapsed();
    };
    shownAfter(1);
    shownAfter(2000);                // a flood
    EXPECT_GE(shownAfter(1), 240);  // the refresh after it waits longer
    EXPECT_LT(shownAfter(1), 240);  // the flood is over
}

TEST_F(VclMemo, further_lines_of_one_entry_start_two_spaces_in_and_the_text_stays_as_it_was) {
    std::string words;
    for (int i = 0; i < 40; ++i) words += " word";
    struct Case {
        const char* what;
        std::string entry;
        const char* indents;  // of the entry's blocks
        int times = 1;        // the entry added this often, in a row
    };
    const Case cases[] = {
        {"one line", "A:hi", "0"},
        {"CR LF", "A:hi\r\nBob:I am Bob", "0|2"},
        {"lone CR and LF", "A:one\rBob:two\nBob:three", "022"},
        {"word wrap", "A:" + words, nullptr},
        // From a worker each run of blocks of one format goes in with one insert.
        {"one-line entries in a row", "A:hi", "0|0|0", 3},
        {"two-line entries in a row", "A:hi\r\nB:two", "0|2|0|2|0|2", 3},
    };
    for (bool worker : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (worker ? " from a worker" : ""));
            TMemo& memo = *form->Memo1;
            memo.SetText("\r\n");
            auto add = [&] {
                for (int i = 0; i < c.times; ++i) memo.Lines()->Add(c.entry);
                memo.Lines()->Add("B:next");
            };
            worker ? std::thread(add).join() : add();
            std::string entries;
            for (int i = 0; i < c.times; ++i) entries += c.entry + "\r\n";
            EXPECT_EQ(memo.Lines()->GetText(), "\r\n" + entries + "B:next\r\n");

            std::string indents = platform::testing::Indents(memo);
            // The empty line of the form data, the entry, the next entry, the empty last line.
            ASSERT_TRUE(indents.starts_with("0|") && indents.ends_with("|0|0")) << indents;
            indents = indents.substr(2, indents.size() - 6);
            if (c.indents != nullptr)
                EXPECT_EQ(indents, c.indents);
            else
                EXPECT_EQ(indents, "0" + std::string(std::max<std::size_t>(indents.size(), 2) - 1, '2'));
        }
    }
}

// Undo on, a busy log would keep every line it added and every line it
// trimmed; the user's own typing stays undoable.
TEST_F(VclMemo, what_the_program_adds_or_trims_leaves_nothing_to_undo_and_what_the_user_types_does) {
    const std::pair<const char*, TMemo*> memos[] = {
        {"RichEdit1", form->RichEdit1}, {"Memo1", form->Memo1}, {"Memo2", form->Memo2}, {"Memo3", form->Memo3}};
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "main thread");
        auto add = [&] {
            for (int i = 0; i < 12; ++i)  // Memo3 trims more than once
                for (auto [name, memo] : memos) memo->Lines()->Add(i % 2 ? Line(i) : Line(i) + "\r\n" + Line(i));
        };
        worker ? std::thread(add).join() : add();
        for (const auto& [name, bound] : memos) {
            TMemo* memo = bound;  // a lambda may not capture a structured binding before clang 16
            SCOPED_TRACE(name);
            QPlainTextEdit* screen = Screen(name);
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(WaitUntil([&] { return screen->toPlainText() == Shown(*memo); }));
            EXPECT_EQ(screen->document()->availableUndoSteps(), 0);
            EXPECT_FALSE(screen->document()->isUndoAvailable());
        }
        EXPECT_LE(form->Memo3->Lines()->Count(), 10);
    }

    QPlainTextEdit* input = Screen("Memo2");
    form->Memo2->SetText("");
    platform::testing::Type(*form->Memo2, "draft");
    EXPECT_EQ(form->Memo2->Lines()->GetText(), "draft");
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(input, &undo);
    EXPECT_EQ(form->Memo2->Lines()->GetText(), "");
}

}  // namespace
