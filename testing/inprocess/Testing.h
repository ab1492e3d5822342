// In-process test support: failures on demand for the calls whose failure
// paths the programs handle, a replaceable message-box presenter (both
// through the layer's interception seam), waiting on the main thread's event
// loop, what the screen shows, the user's keys, and loopback peers. Linked
// into tests only; the programs never include this.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Interception.h"
#include "platform/win32/Win32.h"

namespace vcl {
class TControl;
class TForm;
}  // namespace vcl

namespace platform::testing {

// The calls that FailNext can make fail.
using platform::Call;

// The next `times` calls of `call` fail with `errorCode` (the socket
// library's number, read back with WSAGetLastError). Thread-safe.
void FailNext(Call call, int errorCode = 0, int times = 1);
// The next WSAStartup succeeds but reports this version instead of the one asked for.
void GrantVersion(win::WORD version);
// Forgets every pending failure and version.
void ClearFaults();

struct MessageBoxCall {
    std::string text, caption;  // Windows-1251
    unsigned flags;
    bool fromApplication;       // TApplication::MessageBox rather than MessageBoxA
    friend bool operator==(const MessageBoxCall&, const MessageBoxCall&) = default;
};
// Shows a box in test failures, its texts as UTF-8.
void PrintTo(const MessageBoxCall& box, std::ostream* out);
// Replaces the modal box: every box is handed to `presenter` on the calling
// thread and answered by its result. nullptr restores the real box.
using MessageBoxPresenter = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Runs the main thread's event loop until `done` returns true or the time is
// up; returns the last value of `done`. Main thread only.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the event loop for this long.
void Pump(std::chrono::milliseconds duration);

// What the screen shows of a form or control (main thread; texts UTF-8), for
// checking how form data is drawn.
struct Shown {
    bool visible = false;   // on the screen, its window included
    int left = 0, top = 0, width = 0, height = 0;  // in its window; a form's on the screen
    std::string text;       // title, caption, edit text, memo text ('\n' between lines), list entries ('\n' after each)
    std::string accessibleName;
    bool readOnly = false;
    bool verticalScrollBar = false;
    bool showsEnd = false;  // a memo scrolled to its last line
    std::string fontFamily;
    int fontPixelSize = 0;
};
Shown Inspect(const vcl::TForm& form);
Shown Inspect(const vcl::TControl& control);
// Where each line of a memo's screen starts, once the screen shows the
// memo's text: '0' at the margin, '2' two spaces in, '?' elsewhere, blocks
// (lines of the text) separated by '|'. Read through the caret's rectangle,
// as painting and clicking place the lines. "" when the screen does not
// catch up within a few seconds. Main thread.
std::string Indents(const vcl::TControl& memo);
// Which blocks (lines of the text) of a memo's screen are highlighted: '1'
// or '0' each, in order. Main thread.
std::string Highlights(const vcl::TControl& memo);
// The words of a memo's screen under the spelling's wavy underline (UTF-8),
// in order. Main thread.
std::vector<std::string> MarkedWords(const vcl::TControl& memo);
// Opens a memo's context menu on the first occurrence of `word` (UTF-8) as a
// right click would, and returns its entries' texts; then chooses the entry
// `choose`, if given, or closes the menu. Main thread.
std::vector<std::string> ContextMenu(vcl::TControl& memo, std::string_view word, std::string_view choose = {});
// The names of the controls that Tab visits, in order, from the first tab stop.
std::vector<std::string> TabChain(const vcl::TForm& form);
// Plays the user (main thread): key presses into the control, '\n' being
// Enter; Ctrl+Enter; the window manager asking the form's window to close.
void Type(vcl::TControl& control, std::string_view utf8);
void PressCtrlEnter(vcl::TControl& control);
void CloseByWindowManager(vcl::TForm& form);
// An edit box's drop-down as the user meets it: Down (in the box, or in the
// open drop-down), the captions it shows (none while closed), and a click on
// entry `row`.
void PressDown(vcl::TControl& control);
std::vector<std::string> DropDown(const vcl::TControl& control);
void Choose(vcl::TControl& control, int row);

// What a peer reads until its stream ends, and how it ends.
struct StreamEnd {
    enum class How { Open, Orderly, Reset };  // Open: no end within the time
    std::string bytes;
    How how = How::Open;
    friend bool operator==(const StreamEnd&, const StreamEnd&) = default;
};
void PrintTo(const StreamEnd& end, std::ostream* out);

// A plain blocking TCP peer on 127.0.0.1, independent of the socket stand-in,
// for playing the other side of a connection. Every call that waits runs
// the main thread's event loop meanwhile (when called there), so a program
// under test keeps working.
class Peer {
public:
    ~Peer();
    // Connects to 127.0.0.1:port; nullptr if that fails within the time.
    static std::unique_ptr<Peer> Connect(unsigned short port,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends all of it in one call; false if the connection is gone.
    bool Send(std::string_view bytes);
    // Whatever one receive returns within the time ("" on time-out or end).
    std::string ReceiveOnce(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The stream received until `done(all bytes so far)` holds or the time is up.
    std::string ReceiveUntil(const std::function<bool(const std::string&)>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Exactly `size` bytes, or fewer when the time runs out.
    std::string ReceiveBytes(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything that arrives within the time (for "nothing more arrives").
    std::string Drain(std::chrono::milliseconds duration = std::chrono::milliseconds(200));
    // True when the other side has closed (or reset) the connection within the time.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything until the end of the stream, and whether that end is the
    // other side's orderly close or a reset.
    StreamEnd ReceiveToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Close();   // orderly close
    void Reset();   // abortive close: the other side sees a reset
    // Shrinks the receive buffer, so that a peer that stops calling recv
    // backs the other side up quickly.
    void ShrinkReceiveBuffer();
    int fd() const { return fd_; }
    unsigned short LocalPort() const;
    // The descriptor of this connection's other end when the program under
    // test holds it in this process; -1 if none does.
    int OtherEndInProcess() const;

private:
    explicit Peer(int fd) : fd_(fd) {}
    int fd_;
    std::string pending_;  // received beyond what ReceiveBytes was asked for
    friend class Listener;
};

// The program's own lines of what it wrote to stderr (the toolkit may add
// its notices; the server's "not announced on the network" comes from its own
// thread at any time and is left out), and one such line: its name, then the step and the reason.
std::string OwnLines(const std::string& written);
std::string ReportLine(std::string_view stepAndReason);

// A listening socket on 127.0.0.1:port for tests that play the server.
class Listener {
public:
    ~Listener();
    static std::unique_ptr<Listener> Listen(unsigned short port);  // nullptr if the port is taken
    std::unique_ptr<Peer> Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    explicit Listener(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform::testing
