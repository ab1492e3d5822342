/*
 * Builds a form from static form data and drives it as a user, a window manager or a worker thread
 * would, then compares the control's model with what is drawn on the screen. The form's handlers
 * write what they see into one global record, which the fixture resets before it creates the form,
 * since OnCreate already writes there. A change made on the main thread can be checked at once,
 * while one made by a worker reaches the screen later and is waited for with WaitUntil. Texts are
 * Windows-1251 in the model and UTF-8 when read off the screen, so Ansi stands between the
 * literals and the model.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "platform/win32/Win32.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;
using namespace win;
using platform::testing::Inspect;
using platform::testing::MessageBoxCall;
using platform::testing::WaitUntil;

namespace {

// Numbers from WM_USER up are left to applications, so this one cannot collide with a system
// message that the form also receives.
constexpr UINT WM_TEST = WM_USER + 1;

// What the forms' handlers saw; reset by every test.
struct Record {
    int created = 0, destroyed = 0, closed = 0, clicks = 0;
    bool boundAtCreate = false;
    HWND foundAtCreate = nullptr;
    TObject* clickSender = nullptr;
    // Unlike the counters, this is an input: a test sets it, and FormClose hands it back to the
    // form as its answer.
    TCloseAction closeAction = caHide;
    // Also an input: when it is set, the click handler throws after it has recorded the click.
    bool throwOnClick = false;
    std::vector<std::pair<WPARAM, LPARAM>> messages;
    // It starts true and can only be cleared, so one message dispatched on a wrong thread is
    // enough to fail the check.
    bool allOnMainThread = true;
};
Record record;
std::thread::id mainThread;

std::string Ansi(std::string_view utf8) { return cp1251::FromUtf8(utf8); }

class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner);

    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TEdit* Edit1 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TRichEdit* RichEdit1 = nullptr;
    TListBox* ListBox1 = nullptr;

    void FormCreate(TObject*) {
        ++record.created;
        // True only if all seven control pointers are already set while OnCreate runs.
        record.boundAtCreate = Button1 && Label1 && Edit1 && Memo1 && Memo2 && RichEdit1 && ListBox1;
        // Looking the window up from inside OnCreate shows that it can be found by class and title
        // before CreateForm has returned.
        record.foundAtCreate = FindWindowA("TTestForm", Ansi("Проба").c_str());
    }
    void FormDestroy(TObject*) { ++record.destroyed; }
    void FormClose(TObject*, TCloseAction& action) {
        ++record.closed;
        action = record.closeAction;
    }
    void Button1Click(TObject* sender) {
        ++record.clicks;
        // The click is recorded before the possible throw, so a test can tell a handler that ran
        // and failed from one that was not called.
        record.clickSender = sender;
        if (record.throwOnClick) throw Exception("Bad click");
    }
    void Dispatch(void* message) override {
        auto* m = static_cast<TMessage*>(message);
        // Messages other than the test's own must go on to the base class, or the form would lose
        // its normal handling of them.
        if (m->Msg != WM_TEST) return TForm::Dispatch(message);
        record.messages.emplace_back(m->WParam, m->LParam);
        if (std::this_thread::get_id() != mainThread) record.allOnMainThread = false;
    }

protected:
    // Lets a derived form reuse these handlers with form data of its own; the public constructor
    // is tied to TestFormData.
    TTestForm(TComponent* owner, const FormData& data) : TForm(owner, data) {}
};

// Controls listed out of tab order, so that the order cannot come from the list.
const FormData TestFormData{
    .name = "Form1",
    .className = "TTestForm",
    .caption = cp1251::Literal("Проба"),
    .left = 192,
    .top = 107,
    .width = 544,
    .height = 375,
    .onCreate = Method<&TTestForm::FormCreate>,
    .onDestroy = Method<&TTestForm::FormDestroy>,
    .onClose = CloseMethod<&TTestForm::FormClose>,
    .controls = {
        {.name = "Button1", .field = Field<&TTestForm::Button1>, .left = 16, .top = 16, .width = 217, .height = 25,
         .caption = cp1251::Literal("Запустить сервер"), .tabOrder = 2, .onClick = Method<&TTestForm::Button1Click>},
        {.name = "Label1", .field = Field<&TTestForm::Label1>, .left = 48, .top = 32, .width = 133, .height = 13,
         .caption = cp1251::Literal("Введите свое имя")},
        {.name = "Edit1", .field = Field<&TTestForm::Edit1>, .left = 320, .top = 72, .width = 121, .height = 21,
         .caption = "Tovren", .tabOrder = 0},
        {.name = "Memo1", .field = Field<&TTestForm::Memo1>, .left = 0, .top = 0, .width = 401, .height = 225,
         .lines = {""}, .tabOrder = 3, .visible = false, .readOnly = true, .scrollBars = TScrollStyle::ssVertical,
         .accessibleName = cp1251::Literal("Сообщения")},
        {.name = "Memo2", .field = Field<&TTestForm::Memo2>, .left = 0, .top = 240, .width = 401, .height = 89,
         .lines = {""}, .tabOrder = 1, .maxLength = 7, .ctrlEnterClicks = "Button1"},
        {.name = "RichEdit1", .field = Field<&TTestForm::RichEdit1>, .left = 8, .top = 48, .width = 409, .height = 289,
         .lines = {""}, .tabOrder = 5},
        {.name = "ListBox1", .field = Field<&TTestForm::ListBox1>, .left = 424, .top = 48, .width = 105,
         .height = 289, .tabOrder = 4, .itemHeight = 13},
    },
};

TTestForm::TTestForm(TComponent* owner) : TForm(owner, TestFormData) {}

// It shares the class name with the first form and differs in its caption, so a search has to use
// the title to tell the two apart. It lists no controls and no handlers, so its control pointers
// stay null and it adds nothing to the record.
const FormData OtherFormData{.name = "Form2", .className = "TTestForm", .caption = cp1251::Literal("Второе")};

class TOtherForm : public TTestForm {
public:
    explicit TOtherForm(TComponent* owner) : TTestForm(owner, OtherFormData) {}
};

class VclForm : public ::testing::Test {
protected:
    void SetUp() override {
        // This must come before CreateForm, because OnCreate writes to the record during that call
        // and a later reset would wipe out what it saw.
        record = {};
        mainThread = std::this_thread::get_id();
        Application->Initialize();
        Application->CreateForm(form);
    }
    void TearDown() override {
        Application->DestroyForms();
        // The presenter set by RecordBoxes captures this fixture, so it is removed before the
        // fixture goes away. The forms are destroyed first, so a box shown while they close still
        // reaches a live presenter.
        platform::testing::SetMessageBoxPresenter(nullptr);
    }
    // Boxes are answered at once and kept here.
    std::vector<MessageBoxCall>& RecordBoxes() {
        platform::testing::SetMessageBoxPresenter([this](const MessageBoxCall& call) {
            // A box may be shown from a worker thread, so adding to the list takes the lock.
            std::lock_guard lock(boxesMutex);
            boxes.push_back(call);
            // Answering at once keeps the calling thread from waiting for a user; the caller sees
            // the box as closed with OK.
            return IDOK;
        });
        return boxes;
    }

    TTestForm* form = nullptr;
    std::mutex boxesMutex;
    std::vector<MessageBoxCall> boxes;
};

// How a control is drawn, in the terms of its form data (texts UTF-8).
struct Drawn {
    std::string name;
    int left, top, width, height;
    std::string text;
    bool visible, readOnly, verticalScrollBar;
    std::string accessibleName;
    bool operator==(const Drawn&) const = default;
};
void PrintTo(const Drawn& d, std::ostream* os) {
    *os << d.name << " at " << d.left << "," << d.top << " " << d.width << "x" << d.height << " \"" << d.text
        << "\" visible=" << d.visible << " readOnly=" << d.readOnly << " vscroll=" << d.verticalScrollBar
        << " name=\"" << d.accessibleName << "\"";
}

TEST_F(VclForm, builds_window_and_controls_from_form_data) {
    auto window = Inspect(*form);
    EXPECT_EQ(window.text, "Проба");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.left, 192);
    EXPECT_EQ(window.top, 107);
    EXPECT_EQ(window.width, 544);
    EXPECT_EQ(window.height, 375);
    EXPECT_EQ(window.fontFamily, "DejaVu Sans");
    EXPECT_EQ(window.fontPixelSize, 11);

    // The memos' CR LF is drawn as a single line feed. Memo1 is hidden by its form data, yet its
    // position, text and scroll bar are still checked.
    const std::vector<Drawn> expected = {
        // Accessible names: a caption, a set name, or none (never the control's name).
        {"Button1", 16, 16, 217, 25, "Запустить сервер", true, false, false, "Запустить сервер"},
        {"Label1", 48, 32, 133, 13, "Введите свое имя", true, false, false, "Введите свое имя"},
        {"Edit1", 320, 72, 121, 21, "Tovren", true, false, false, ""},
        {"Memo1", 0, 0, 401, 225, "\n", false, true, true, "Сообщения"},
        {"Memo2", 0, 240, 401, 89, "\n", true, false, false, ""},
        {"RichEdit1", 8, 48, 409, 289, "\n", true, false, false, ""},
        {"ListBox1", 424, 48, 105, 289, "", true, false, false, ""},
    };
    // Everything is gathered first and compared once, so a failure lists all the controls that are
    // wrong instead of stopping at the first.
    std::vector<Drawn> drawn;
    for (const auto& data : TestFormData.controls) {
        TControl* control = form->FindComponent(data.name);
        ASSERT_NE(control, nullptr) << data.name;
        auto shown = Inspect(*control);
        drawn.push_back({data.name, shown.left, shown.top, shown.width, shown.height, shown.text, shown.visible,
                         shown.readOnly, shown.verticalScrollBar, shown.accessibleName});
    }
    EXPECT_EQ(drawn, expected);
    // The expected order follows the tabOrder values 0 to 5. Label1 has no tabOrder and is absent,
    // while the hidden Memo1 keeps its place.
    EXPECT_EQ(platform::testing::TabChain(*form),
              (std::vector<std::string>{"Edit1", "Memo2", "Button1", "Memo1", "ListBox1", "RichEdit1"}));
}

TEST_F(VclForm, members_are_bound_before_OnCreate_which_finds_its_window) {
    EXPECT_EQ(record.created, 1);
    EXPECT_TRUE(record.boundAtCreate);
    EXPECT_NE(form->Handle(), nullptr);
    // The search made inside OnCreate must have found this very window, not merely some window.
    EXPECT_EQ(record.foundAtCreate, form->Handle());
    EXPECT_EQ(Application->MainForm(), form);
    // Component names are matched without regard to case, hence the small b.
    EXPECT_EQ(form->FindComponent("button1"), form->Button1);
    EXPECT_STREQ(form->ClassName(), "TTestForm");

    platform::testing::Type(*form->Button1, " ");  // the space bar presses a focused button
    EXPECT_EQ(record.clicks, 1);
    EXPECT_EQ(record.clickSender, form->Button1);
}

TEST_F(VclForm, FindWindowA_matches_class_and_title_of_live_windows) {
    TOtherForm* other = nullptr;
    Application->CreateForm(other);
    const std::string title = Ansi("Проба"), otherTitle = Ansi("Второе");
    EXPECT_EQ(FindWindowA("TTestForm", title.c_str()), form->Handle());
    EXPECT_EQ(FindWindowA("TTestForm", otherTitle.c_str()), other->Handle());
    EXPECT_EQ(FindWindowA("TTestForm", Ansi("ПРОБА").c_str()), form->Handle());  // without regard to case
    // The right class with a wrong title finds nothing, and below the right title with a wrong
    // class finds nothing either, so both parts have to match.
    EXPECT_EQ(FindWindowA("TTestForm", "Server"), nullptr);
    EXPECT_EQ(FindWindowA("TForm1", title.c_str()), nullptr);
    // The first form created stays the main form even after a second one has been made.
    EXPECT_EQ(Application->MainForm(), form);

    HWND handle = other->Handle();
    // Once destroyed, the handle is dead for all uses: the window is no longer found, messages to
    // it are refused, and a second DestroyWindow reports failure.
    EXPECT_TRUE(DestroyWindow(handle));
    EXPECT_EQ(FindWindowA("TTestForm", otherTitle.c_str()), nullptr);
    EXPECT_FALSE(PostMessageA(handle, WM_TEST, 0, 0));
    EXPECT_FALSE(DestroyWindow(handle));
}

TEST_F(VclForm, Close_runs_OnClose_and_ends_the_loop_and_OnDestroy_runs_once_after_it) {
    form->Close();
    EXPECT_EQ(record.closed, 1);
    // Closing the main form marks the application as terminated although its loop has not been
    // entered yet.
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Inspect(*form).visible);
    // Closing only hides the window. OnDestroy is left to the end of Run, so the form can still be
    // inspected here.
    EXPECT_EQ(record.destroyed, 0);

    Application->Run();  // returns at once, destroying the forms
    EXPECT_EQ(record.destroyed, 1);
    EXPECT_EQ(Application->MainForm(), nullptr);
    // A null title matches any title, so this shows that no window of the class is left.
    EXPECT_EQ(FindWindowA("TTestForm", nullptr), nullptr);
    // A second call finds nothing left to destroy, and the counter must stay at 1. TearDown relies
    // on the same thing after tests that have already been through Run.
    Application->DestroyForms();
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(VclForm, the_window_managers_close_goes_through_OnClose_and_caNone_keeps_the_window) {
    // The handler now refuses to close. OnClose still runs and is counted, but the window stays
    // and the application goes on.
    record.closeAction = caNone;
    platform::testing::CloseByWindowManager(*form);
    EXPECT_EQ(record.closed, 1);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Inspect(*form).visible);

    record.closeAction = caHide;
    platform::testing::CloseByWindowManager(*form);
    EXPECT_EQ(record.closed, 2);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Inspect(*form).visible);
}

TEST_F(VclForm, DestroyWindow_runs_OnDestroy_once_and_the_form_object_lives_on) {
    HWND handle = form->Handle();
    EXPECT_TRUE(DestroyWindow(handle));
    EXPECT_EQ(record.destroyed, 1);
    EXPECT_FALSE(Inspect(*form).visible);
    // The form keeps its old handle value after the window is gone, but the next line shows that
    // the value no longer names a live window.
    EXPECT_EQ(form->Handle(), handle);
    EXPECT_FALSE(DestroyWindow(handle));

    // The controls' text belongs to the form object, not to the window, so it can still change:
    // the form data's CR LF is followed by the new line and its own CR LF.
    form->RichEdit1->Lines()->Add("still here");
    EXPECT_EQ(form->RichEdit1->Lines()->GetText(), "\r\nstill here\r\n");

    Application->DestroyForms();
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(VclForm, PostQuitMessage_from_a_worker_ends_Run_with_its_exit_code) {
    // The handle is copied into the lambda, so the worker does not touch the form, which Run
    // destroys on the main thread.
    std::thread worker([handle = form->Handle()] {
        PostMessageA(handle, WM_TEST, 1, 2);
        PostQuitMessage(7);
    });
    Application->Run();
    worker.join();
    EXPECT_EQ(Application->ExitCode(), 7);
    // The message was queued ahead of the quit and has to be dispatched before the loop ends, not
    // dropped by it.
    EXPECT_EQ(record.messages, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 2}}));  // posted before the quit
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(VclForm, posted_messages_from_several_threads_reach_Dispatch_in_posting_order) {
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, handle = form->Handle()] {
            // WParam carries the number of the posting thread and LParam its running count, so the
            // order can be checked for each thread separately.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageA(handle, WM_TEST, t, i));
        });
    for (auto& thread : threads) thread.join();
    // The posting threads have finished, but their 4 * 500 = 2000 messages reach Dispatch only
    // while the main thread waits here.
    ASSERT_TRUE(WaitUntil([] { return record.messages.size() == kThreads * kEach; }));

    std::map<WPARAM, LPARAM> next;
    // How the threads interleave is not fixed, so only the order within each one is checked. A
    // missing map entry starts at 0, so each thread's messages must arrive as 0, 1, 2 and so on; a
    // lost, repeated or swapped one breaks the count.
    for (auto [thread, sequence] : record.messages) EXPECT_EQ(sequence, next[thread]++) << "thread " << thread;
    EXPECT_TRUE(record.allOnMainThread);
}

// A memo's text after some steps, read back through the model and off the screen.
struct MemoCase {
    const char* what;
    std::function<void(TMemo&)> steps;
    // The text as the model holds it, with CR LF between lines; the test derives the screen's form
    // from it.
    std::string text;
    int count;
};

TEST_F(VclForm, memo_lines_keep_CR_LF_between_lines_and_count_no_empty_last_line) {
    using platform::testing::Type;
    // Each case starts from CR LF, one empty line. A line ends at its CR LF, and nothing after the
    // last one counts: CR LF, "hi", CR LF is two lines, not three. In the typed cases the caret is
    // still on the first line, so "hi" fills the empty line, even when a worker has added a line
    // below it.
    const MemoCase cases[] = {
        {"form data {\"\"}", [](TMemo&) {}, "\r\n", 1},
        {"Add after the initial CR LF", [](TMemo& m) { m.Lines()->Add("hi"); }, "\r\nhi\r\n", 2},
        {"Add with CR LF inside", [](TMemo& m) { m.Lines()->Add("a\r\nb"); }, "\r\na\r\nb\r\n", 3},
        {"Add to a text without a last CR LF", [](TMemo& m) { m.SetText("x"), m.Lines()->Add("y"); }, "x\r\ny\r\n",
         2},
        {"Add to an empty text", [](TMemo& m) { m.Lines()->Clear(), m.Lines()->Add("y"); }, "y\r\n", 1},
        {"Clear", [](TMemo& m) { m.Lines()->Clear(); }, "", 0},
        {"Delete a middle line", [](TMemo& m) { m.SetText("a\r\nb\r\nc"), m.Lines()->Delete(1); }, "a\r\nc", 2},
        {"Delete out of range", [](TMemo& m) { m.Lines()->Delete(-1), m.Lines()->Delete(1); }, "\r\n", 1},
        {"typed on the first line", [](TMemo& m) { Type(m, "hi"); }, "hi\r\n", 1},
        {"typed Enter", [](TMemo& m) { Type(m, "hi\nyou"); }, "hi\r\nyou\r\n", 2},
        {"typed after a worker's Add",
         [](TMemo& m) { std::thread([&] { m.Lines()->Add("w"); }).join(), Type(m, "hi"); }, "hi\r\nw\r\n", 2},
    };
    for (const auto& c : cases) {
        TMemo& memo = *form->RichEdit1;
        // All cases share one control, so the starting text is set again and no case sees the
        // leftovers of the one before.
        memo.SetText("\r\n");
        c.steps(memo);
        EXPECT_EQ(memo.Lines()->GetText(), c.text) << c.what;
        EXPECT_EQ(memo.Text(), c.text) << c.what;
        EXPECT_EQ(memo.Lines()->Count(), c.count) << c.what;
        std::string shown = c.text;
        // Each CR LF shrinks to one line feed until none is left, so CR LF, "hi", CR LF becomes
        // LF, "hi", LF, as the screen shows it.
        for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.replace(at, 2, "\n");
        // The model is right at once, but a line added by a worker is drawn later, so the screen
        // is given time to catch up.
        EXPECT_TRUE(WaitUntil([&] { return Inspect(memo).text == shown; })) << c.what << ": " << Inspect(memo).text;
    }
    form->RichEdit1->SetText("a\r\nb");
    EXPECT_EQ(form->RichEdit1->Lines()->Get(1), "b");
    // An index past the last line gives an empty string instead of an error.
    EXPECT_EQ(form->RichEdit1->Lines()->Get(2), "");
    EXPECT_EQ(form->RichEdit1->Lines()->IndexOf("B"), 1);
}

TEST_F(VclForm, memo_refuses_typing_beyond_its_length_in_bytes_with_line_breaks_counting_two) {
    // Memo2 holds CR LF (2 bytes) and takes 7.
    platform::testing::Type(*form->Memo2, "abcdef\n");
    // The initial CR LF uses 2 of the 7 bytes, which leaves room for five letters. The "f" and the
    // line break that follow are refused, and what was already there stays.
    EXPECT_EQ(form->Memo2->Lines()->GetText(), "abcde\r\n");
    EXPECT_EQ(form->Memo2->MaxLength(), 7);
}

TEST_F(VclForm, ctrl_enter_in_a_memo_presses_its_button_and_enter_alone_breaks_the_line) {
    platform::testing::Type(*form->Memo2, "a\n");
    EXPECT_EQ(record.clicks, 0);
    // The text checked below still has only the break made by the plain Enter, so Ctrl+Enter
    // pressed the button without also breaking the line.
    platform::testing::PressCtrlEnter(*form->Memo2);
    EXPECT_EQ(record.clicks, 1);
    EXPECT_EQ(form->Memo2->Lines()->GetText(), "a\r\n\r\n");
}

TEST_F(VclForm, list_box_finds_without_regard_to_case_cyrillic_included) {
    TStrings& items = *form->ListBox1->Items();
    // The last name differs from the first only in case; both are kept, since the list does not
    // merge duplicates. Ё and Ђ lie outside the main run of Cyrillic letters in Windows-1251, 16
    // places from their small forms and not 32, so a simple shift would miss them.
    for (const char* name : {"Tovren", "Мирослава", "ЁЖИК", "Ђак", "tovren"}) items.Add(Ansi(name));
    struct Case {
        const char* wanted;
        int index;
    };
    // The first match wins, so "TOVREN" gives 0 and not 4. A mere beginning of a name does not
    // match, nor does an empty string.
    for (auto [wanted, index] : std::initializer_list<Case>{
             {"TOVREN", 0}, {"мирослава", 1}, {"ёжик", 2}, {"ђак", 3}, {"Мирослав", -1}, {"", -1}})
        EXPECT_EQ(items.IndexOf(Ansi(wanted)), index) << wanted;

    // Indexes outside 0 to 4 are ignored, both below and above the range, and the count stays at
    // 5.
    items.Delete(-1);
    items.Delete(5);
    EXPECT_EQ(items.Count(), 5);
    // Index 2 is removed and the later items move up, so the one that was at 3 is read back at 2.
    items.Delete(items.IndexOf(Ansi("ЁЖИК")));
    EXPECT_EQ(items.Get(2), Ansi("Ђак"));
    EXPECT_EQ(items.Get(9), "");
    EXPECT_EQ(Inspect(*form->ListBox1).text, "Tovren\nМирослава\nЂак\ntovren\n");
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(Inspect(*form->ListBox1).text, "");
}

TEST_F(VclForm, an_edit_offers_its_suggestions_and_only_the_users_changes_count_as_modified) {
    using platform::testing::DropDown;
    TEdit& edit = *form->Edit1;
    EXPECT_FALSE(edit.Modified());
    platform::testing::Type(edit, "x");
    EXPECT_TRUE(edit.Modified());
    // Text set by the program clears the flag that the typing above had set.
    edit.SetText("127.0.0.1");
    EXPECT_FALSE(edit.Modified()) << "the program's text is not the user's";

    // Each suggestion is a pair: the value that goes into the box and the caption shown in the
    // drop-down.
    edit.SetSuggestions({{"10.0.0.1", Ansi("10.0.0.1   Один   0 из 10")}, {"10.0.0.2", "10.0.0.2   Two"}});
    platform::testing::PressDown(edit);
    ASSERT_TRUE(WaitUntil([&] { return !DropDown(edit).empty(); }));
    EXPECT_EQ(DropDown(edit), (std::vector<std::string>{"10.0.0.1   Один   0 из 10", "10.0.0.2   Two"}));
    EXPECT_EQ(edit.Text(), "127.0.0.1");
    EXPECT_FALSE(edit.Modified()) << "opening the drop-down changes nothing";

    // The index counts from 0, so this picks the second entry.
    platform::testing::Choose(edit, 1);
    EXPECT_EQ(edit.Text(), "10.0.0.2") << "the value, not the caption";
    EXPECT_TRUE(edit.Modified()) << "a choice is the user's own change";
    EXPECT_TRUE(DropDown(edit).empty());

    // Typing offers the entries whose value begins so; no entries, no drop-down.
    edit.SetText("");
    // Only the first entry's value begins with this text, so the second drops out of the list.
    platform::testing::Type(edit, "10.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return !DropDown(edit).empty(); }));
    EXPECT_EQ(DropDown(edit), std::vector<std::string>{"10.0.0.1   Один   0 из 10"});
    // Taking the suggestions away while the drop-down is open closes it and leaves the typed text
    // alone.
    edit.SetSuggestions({});
    EXPECT_TRUE(DropDown(edit).empty());
    EXPECT_EQ(edit.Text(), "10.0.0.1");
}

TEST_F(VclForm, texts_convert_at_the_control_and_what_windows_1251_lacks_reads_back_as_question_mark) {
    form->Edit1->SetText(Ansi("Привет, мир № 1"));
    EXPECT_EQ(Inspect(*form->Edit1).text, "Привет, мир № 1");

    struct Case {
        const char* typed;
        std::string text;
    };
    // Each character becomes exactly one byte, either its Windows-1251 code or a question mark. In
    // the last case the tick, the emoji and the letter ü are all missing from that code page,
    // while the spaces between them stay.
    const Case cases[] = {
        {"Мирослава", Ansi("Мирослава")},
        {"Ёж ёж", "\xA8\xE6 \xB8\xE6"},
        {"€ – «»", "\x88 \x96 \xAB\xBB"},
        {"✓ 😀 ü", "? ? ?"},
    };
    for (const auto& c : cases) {
        form->Edit1->SetText("");
        platform::testing::Type(*form->Edit1, c.typed);
        EXPECT_EQ(form->Edit1->Text(), c.text) << c.typed;
    }
}

TEST_F(VclForm, a_worker_reads_its_own_changes_at_once_and_the_screen_follows) {
    constexpr int kLines = 20000;
    // The worker cannot usefully stop the test from its own thread, so it only notes a mismatch
    // here, and the main thread checks the flag after the join.
    std::atomic<bool> readBack{true};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            int index = form->RichEdit1->Lines()->Add("line " + std::to_string(i));
            if (index != i + 1 || form->RichEdit1->Lines()->Count() != i + 2) readBack = false;
        }
        form->ListBox1->Items()->Add(Ansi("Мирослава"));
        if (form->ListBox1->Items()->IndexOf(Ansi("МИРОСЛАВА")) != 0) readBack = false;
        form->Button1->SetVisible(false);
        if (form->Button1->Visible()) readBack = false;
    });
    worker.join();  // the main thread never turned its event loop meanwhile
    EXPECT_TRUE(readBack);

    const std::string last = "line " + std::to_string(kLines - 1) + "\n";
    ASSERT_TRUE(WaitUntil([&] {
        auto shown = Inspect(*form->RichEdit1).text;
        // The length is compared as well, so a box showing nothing but the last line would not
        // pass.
        return shown.size() > last.size() && shown.ends_with(last);
    }));
    // The box must also have scrolled down to the newest line, not just contain it.
    EXPECT_TRUE(Inspect(*form->RichEdit1).showsEnd);
    EXPECT_TRUE(WaitUntil([&] { return Inspect(*form->ListBox1).text == "Мирослава\n"; }));
    // Each control has its own refresh: the button's may come a turn later.
    EXPECT_TRUE(WaitUntil([&] { return !Inspect(*form->Button1).visible; }));
}

TEST_F(VclForm, message_boxes_reach_the_presenter_from_any_thread) {
    auto& boxes = RecordBoxes();
    const std::string caption = "bind error. Application failed";
    int answer = 0;
    // MessageBoxA returns the presenter's answer to the worker, and the join makes both that
    // answer and the recorded box ready to read here.
    std::thread([&] { answer = MessageBoxA(nullptr, "Windows Socket Error", caption.c_str(), MB_OK | MB_ICONERROR); })
        .join();
    EXPECT_EQ(answer, IDOK);
    Application->MessageBox(Ansi("Ошибка").c_str(), "Halvern", MB_OK);

    record.throwOnClick = true;
    platform::testing::Type(*form->Button1, " ");  // the exception escapes the click handler
    EXPECT_EQ(record.clicks, 1);

    // This is fatal because the checks below index the list. Exactly three boxes are expected: the
    // worker's, the application's, and the one for the exception.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Windows Socket Error");
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(boxes[0].fromApplication);
    EXPECT_EQ(boxes[1].text, Ansi("Ошибка"));
    EXPECT_TRUE(boxes[1].fromApplication);
    // The exception's message was "Bad click"; the application adds the full stop when it shows
    // it.
    EXPECT_EQ(boxes[2].text, "Bad click.");
    EXPECT_EQ(boxes[2].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(boxes[2].fromApplication);
}

}  // namespace
