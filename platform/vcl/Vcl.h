// The window toolkit: an application object, forms built from declarative
// form data, and the controls the programs use. Texts at this interface are
// 8-bit Windows-1251 (AnsiString); the conversion to the screen's Unicode
// happens inside, and a character that Windows-1251 lacks reads back as '?'.
//
// Threads: forms and controls live on the main thread. Every TStrings
// operation and every TControl setter may also be called from a worker
// thread: the change reaches the screen through the main thread's queue, in
// order, and the calling thread reads its own changes back at once. Nothing
// here ever waits for the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"

namespace vcl {

using AnsiString = std::string;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

class TObject {
public:
    virtual ~TObject() = default;
};

// What escapes an event handler; shown by TApplication::ShowException.
class Exception : public TObject {
public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    AnsiString Message;
};

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

enum TColor { clBtnFace, clWindow, clWindowText };
inline constexpr int DEFAULT_CHARSET = 1;
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

struct TFont {
    AnsiString Name = "MS Sans Serif";
    int Height = -11;  // pixels; negative: character height without leading
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
};

class TControl;
class TForm;

// An ordered list of texts: the lines of a memo or rich edit, the items of a
// list box.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Add(const AnsiString& text) = 0;        // appends; returns its index
    virtual int Count() const = 0;
    virtual AnsiString Get(int index) const = 0;        // "" when out of range
    virtual void Delete(int index) = 0;                 // out of range (-1 included): nothing
    virtual void Clear() = 0;
    virtual int IndexOf(const AnsiString& text) const = 0;  // first equal without regard to case, or -1
    // The whole text as the control holds it: CR LF between lines, none added
    // after the last (a memo that ends in a line break holds that CR LF).
    virtual AnsiString GetText() const = 0;
    virtual void SetText(const AnsiString& text) = 0;
    AnsiString operator[](int index) const { return Get(index); }
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : Owner(owner) {}
    TComponent* Owner;
    AnsiString Name;  // as in the form data: "Button1", "Memo1", ...
};

// One window control. Geometry is in pixels, relative to the form's client area.
class TControl : public TComponent {
public:
    ~TControl() override;

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Caption of a button or label, text of an edit, whole text of a memo.
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    bool Focused() const;
    void SetFocus();

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    int TabOrder() const;

    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };
    using ImplPtr = std::unique_ptr<Impl, ImplDeleter>;
    Impl* impl() const { return impl_.get(); }

protected:
    TControl(TForm* owner, ImplPtr impl);
    ImplPtr impl_;
    friend class TForm;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    // Presses the button as a click would: its OnClick runs, on the main thread.
    void Click();
};

class TLabel : public TControl {
public:
    using TControl::TControl;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    int MaxLength() const;          // in characters (Windows-1251 bytes); 0: no limit
    void SetMaxLength(int length);
    // True once the user has changed the text (typing, pasting, choosing a
    // suggestion); SetText and SetModified(false) make it false again.
    bool Modified() const;
    void SetModified(bool modified);

    // The box's drop-down: it opens under the box as the user types the start
    // of an entry's value, or with every entry on the Down key. An entry shows
    // its caption; choosing one puts its value into the box as the user's own
    // change. Replaces the entries shown; none: no drop-down.
    struct Suggestion {
        AnsiString value, caption;
        friend bool operator==(const Suggestion&, const Suggestion&) = default;
    };
    void SetSuggestions(std::vector<Suggestion> suggestions);
    std::vector<Suggestion> Suggestions() const;
};

// The spelling a memo checks what is typed against. Words are Windows-1251
// (a run of letters); called on the main thread.
class TSpellCheck {
public:
    virtual ~TSpellCheck() = default;
    virtual bool IsCorrect(const AnsiString& word) = 0;
    // The corrections to offer, the likeliest first (at most five are shown).
    virtual std::vector<AnsiString> Suggest(const AnsiString& word) = 0;
    // The user chose "Пропустить": the word counts as right from now on.
    virtual void Ignore(const AnsiString& word) = 0;
};

class TMemo : public TControl {
public:
    using TControl::TControl;
    TStrings* Lines() const;
    bool ReadOnly() const;
    // Limit in bytes of the Windows-1251 text, CR LF counting two; 0: no limit.
    // Typing or pasting beyond it is refused.
    int MaxLength() const;
    void SetMaxLength(int length);

    // Appends an entry as Lines()->Add does, shown highlighted on the screen
    // (a line addressed to the user): every line of it, until it is trimmed.
    int AddHighlighted(const AnsiString& text);

    // Words that `check` finds wrong get a wavy red underline: each paragraph
    // is checked as it changes, words not seen before when the main thread is
    // idle, so typing never waits for a long text. The context menu of a
    // marked word offers up to five corrections and "Пропустить". Null: no
    // checking. Main thread.
    void SetSpellCheck(std::shared_ptr<TSpellCheck> check);
    // Checks every word anew (the dictionaries came, the names changed). Main thread.
    void RecheckSpelling();
};

// The server's log: a memo that keeps its newest line in view.
class TRichEdit : public TMemo {
public:
    using TMemo::TMemo;
};

class TListBox : public TControl {
public:
    using TControl::TControl;
    TStrings* Items() const;
};

enum class ControlKind { Button, Label, Edit, Memo, RichEdit, ListBox };

// Event handlers and member bindings of form data, type-erased so that form
// data is plain data: Method<&TForm1::Button1Click>, Field<&TForm1::Button1>.
using TNotifyEvent = void (*)(TForm& form, TObject* sender);
using TCloseEvent = void (*)(TForm& form, TObject* sender, TCloseAction& action);

struct FieldBinding {
    ControlKind kind;
    void (*bind)(TForm& form, TControl* control);
};

namespace detail {
template <class T> struct MemberOf;
template <class Form, class Control> struct MemberOf<Control* Form::*> {
    using form = Form;
    using control = Control;
};
template <class T> struct MethodOf;
template <class Form> struct MethodOf<void (Form::*)(TObject*)> {
    using form = Form;
};
template <class Form> struct MethodOf<void (Form::*)(TObject*, TCloseAction&)> {
    using form = Form;
};
template <class Control> constexpr ControlKind KindOf();
template <> constexpr ControlKind KindOf<TButton>() { return ControlKind::Button; }
template <> constexpr ControlKind KindOf<TLabel>() { return ControlKind::Label; }
template <> constexpr ControlKind KindOf<TEdit>() { return ControlKind::Edit; }
template <> constexpr ControlKind KindOf<TMemo>() { return ControlKind::Memo; }
template <> constexpr ControlKind KindOf<TRichEdit>() { return ControlKind::RichEdit; }
template <> constexpr ControlKind KindOf<TListBox>() { return ControlKind::ListBox; }
}  // namespace detail

template <auto Member>
constexpr FieldBinding Field{
    detail::KindOf<typename detail::MemberOf<decltype(Member)>::control>(), [](TForm& form, TControl* control) {
        using M = detail::MemberOf<decltype(Member)>;
        static_cast<typename M::form&>(form).*Member = static_cast<typename M::control*>(control);
    }};

template <auto Handler>
constexpr TNotifyEvent Method = [](TForm& form, TObject* sender) {
    (static_cast<typename detail::MethodOf<decltype(Handler)>::form&>(form).*Handler)(sender);
};

template <auto Handler>
constexpr TCloseEvent CloseMethod = [](TForm& form, TObject* sender, TCloseAction& action) {
    (static_cast<typename detail::MethodOf<decltype(Handler)>::form&>(form).*Handler)(sender, action);
};

// One control of a form's data. Texts are Windows-1251.
struct ControlData {
    const char* name;                       // "Button1"
    FieldBinding field;                     // Field<&TForm1::Button1>
    int left = 0, top = 0, width = 0, height = 0;
    AnsiString caption = {};                // button or label caption, edit text
    std::vector<AnsiString> lines = {};     // initial lines of a memo; {""} is one empty line
    int tabOrder = -1;                      // -1: no tab stop
    bool visible = true;
    bool readOnly = false;
    TScrollStyle scrollBars = TScrollStyle::ssNone;
    int itemHeight = 0;
    int maxLength = 0;
    // A memo keeps at most this many lines: beyond it the oldest tenth goes
    // at once (0: no limit).
    int maxLines = 0;
    // A memo shows every line of one added entry after its first (broken by
    // CR LF, a lone CR or LF, or wrapped) two spaces in; the text is unchanged.
    bool indentEntries = false;
    // A memo of received lines: each entry shows the local time it arrived
    // beside it (a date line where the day changes), its web and mail
    // addresses as links, and a marker where the lines that came while the
    // window was in the background begin; Ctrl+F finds in it. Its text stays
    // exactly what was added.
    bool transcript = false;
    AnsiString accessibleName = {};         // for controls without visible text
    const char* focusControl = nullptr;     // a label's: the control it names ("Edit1")
    TNotifyEvent onClick = nullptr;         // Method<&TForm1::Button1Click>
    const char* ctrlEnterClicks = nullptr;  // a memo's Ctrl+Enter presses this button ("Button2")
};

struct FormData {
    const char* name;                       // "Form1"
    const char* className;                  // "TForm1": the system window class FindWindowA matches
    AnsiString caption = {};                // window title
    int left = 0, top = 0, width = 0, height = 0;  // screen position, outer size
    TColor color = clBtnFace;
    TFont font = {};
    int pixelsPerInch = 96;
    int textHeight = 13;
    TNotifyEvent onCreate = nullptr;
    TNotifyEvent onDestroy = nullptr;       // runs when the system window is destroyed
    TCloseEvent onClose = nullptr;          // CloseMethod<&TForm1::FormClose>
    std::vector<ControlData> controls = {};
};

class TForm : public TComponent {
public:
    ~TForm() override;

    // Closes the window: OnClose runs with the action caHide; unless the
    // handler sets caNone the window goes, and for the main form the
    // application's message loop ends.
    void Close();
    // The inherited dispatcher; a derived form routes its own messages and
    // passes every other one here.
    virtual void Dispatch(void* message);

    HWND Handle() const;
    AnsiString Caption() const;
    const char* ClassName() const;
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    TControl* FindComponent(const AnsiString& name) const;

    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };
    Impl* impl() const { return impl_.get(); }

protected:
    // A form's constructor hands its form data here. The window and the
    // controls are built, and the members bound, once the derived form is
    // fully constructed (by TApplication::CreateForm); then OnCreate runs.
    TForm(TComponent* owner, const FormData& data);

private:
    void Loaded();
    const FormData& data_;
    std::unique_ptr<Impl, ImplDeleter> impl_;
    friend class TApplication;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Starts the toolkit (without the process's command line); idempotent.
    void Initialize();
    // Creates a form, sets the reference, builds it from its data, runs its
    // OnCreate and shows it. The first form created is the main form.
    template <class Form>
    void CreateForm(Form*& reference) {
        reference = new Form(this);
        Adopt(reference);
    }
    // The message loop; returns when the main form has closed or
    // PostQuitMessage was called. Destroys the forms before it returns.
    void Run();
    // Handles the messages that are waiting, then returns (tests and long handlers).
    void ProcessMessages();
    // Destroys every form (their OnDestroy runs) without a message loop.
    void DestroyForms();
    bool Terminated() const;   // the main form closed or PostQuitMessage was called
    int ExitCode() const;      // the code of PostQuitMessage, 0 otherwise

    // True while one of the application's windows is the active window (the
    // one the keyboard goes to).
    bool Active() const;
    // Restores the main form if minimized, raises it (or the modal box over
    // it) and makes it the active window.
    void BringToFront();
    // An event handler bound at run time, with the application as sender.
    using TEventHandler = std::function<void(TObject* sender)>;
    // The application became active (the active window was another
    // program's, or none) and stopped being active. Run on the main thread.
    TEventHandler OnActivate;
    TEventHandler OnDeactivate;

    // Tells assistive technology (a screen reader) of `text` at once, without
    // moving the focus or showing anything: each call one announcement, read
    // in the order made. Nothing is made while no assistive technology is
    // active, nor without a main form. Main thread.
    void Announce(const AnsiString& text);

    void ShowException(const Exception* e);
    // A modal box owned by the application's window; texts Windows-1251.
    int MessageBox(const char* text, const char* caption, int flags);

    TForm* MainForm() const;

    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };

private:
    void Adopt(TForm* form);
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

extern TApplication* Application;

}  // namespace vcl
