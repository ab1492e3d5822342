/*
 * Brings up a windowed server on a virtual display and operates it as a user would. Start goes
 * through steps that each need the one before: a display, the program on it, its window, then
 * clicks until the port listens. If a step fails, the reason goes into `error` and the partly
 * built object is destroyed, which ends whatever was already started. The server is ended before
 * the display it draws on.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/load/LoadTesting.h"

namespace platform::testing {

namespace {

// Starts Xvfb on the first of the displays that is free; it tells on
// descriptor 3 when it takes connections.
std::unique_ptr<ChildProcess> StartDisplay(const std::vector<int>& displays, const std::string& logPath,
                                           int& chosen, std::string& error) {
    for (int display : displays) {
        // An X server holds such a file while it uses the display, /tmp/.X99-lock for display 99.
        // If another server takes the display after this test, Xvfb fails to start and the next
        // number is tried.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) continue;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) break;
        auto xvfb = ChildProcess::StartWithDescriptor(
            {"/usr/bin/Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", "-displayfd", "3"},
            {}, logPath, ready[1]);
        ::close(ready[1]);
        // It writes the number and a newline apart: closing before the
        // newline would make it fail.
        std::string answer;
        pollfd wanted{ready[0], POLLIN, 0};
        char got[16];
        ssize_t size = 0;
        // This process has closed its own write end, so if Xvfb dies the read returns 0 and the
        // loop ends at once. Otherwise each poll waits up to 10 s.
        while (xvfb && answer.find('\n') == std::string::npos && ::poll(&wanted, 1, 10000) == 1 &&
               (size = ::read(ready[0], got, sizeof got)) > 0)
            answer.append(got, static_cast<std::size_t>(size));
        bool up = answer.find('\n') != std::string::npos;
        ::close(ready[0]);
        // If it did not come up, `xvfb` goes out of scope at the end of this turn, and its
        // destructor kills a process that still runs.
        if (up) {
            chosen = display;
            return xvfb;
        }
    }
    error = "no virtual display could be started (Xvfb, displays tried in turn; see the log)";
    return nullptr;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

DisplayedServer::~DisplayedServer() {
    // Close asks the server to end; resetting the pointer then kills it if it is still running.
    if (server_ && server_->Running()) Close(std::chrono::seconds(5));
    server_.reset();
    if (xvfb_) xvfb_->Stop();
}

std::unique_ptr<DisplayedServer> DisplayedServer::Start(const Options& options, std::string& error) {
    using namespace std::chrono_literals;
    std::unique_ptr<DisplayedServer> started(new DisplayedServer);
    DisplayedServer& me = *started;
    me.options_ = options;
    // Has to come before the start: a foreign listener on the port would later pass for the server
    // started here.
    if (IsListening(options.port)) {
        error = "something listens on port " + std::to_string(options.port) + " already";
        return nullptr;
    }
    me.xvfb_ = StartDisplay(options.displays, options.logPath, me.display_, error);
    if (!me.xvfb_) return nullptr;
    std::string display = "DISPLAY=:" + std::to_string(me.display_);

    // Qt's X11 platform is set explicitly, so the window appears on this display even if the
    // caller's environment selects another one.
    me.server_ = ChildProcess::Start({options.program}, {display, "QT_QPA_PLATFORM=xcb"}, options.logPath);
    if (!me.server_) {
        error = "cannot start " + options.program;
        return nullptr;
    }
    std::string window;
    // A timeout counts as a failure too, since RunProgram then returns a negative status. What the
    // tool prints becomes the window id for the clicks and for Close.
    if (RunProgram({options.windowTool, "wait", options.windowTitle, std::to_string(me.server_->pid()), "15000"},
                   &window, 20s, {display}) != 0) {
        error = "the window \"" + options.windowTitle + "\" did not appear";
        return nullptr;
    }
    me.window_ = Trimmed(window);

    // Clicks until the port listens: the first click may come before the
    // window takes input.
    for (int attempt = 0; attempt < 20 && !IsListening(options.port); ++attempt) {
        RunProgram({"/usr/bin/xdotool", "mousemove", "--sync", "--window", me.window_, std::to_string(options.buttonX),
                    std::to_string(options.buttonY), "click", "1"},
                   nullptr, 10s, {display});
        // Gives each click up to 25 * 20 ms = 500 ms to take effect before the next, so the 20
        // attempts wait about 10 s in all, besides the time the clicks take.
        for (int wait = 0; wait < 25 && !IsListening(options.port); ++wait) std::this_thread::sleep_for(20ms);
        if (!me.server_->Running()) break;
    }
    if (!IsListening(options.port)) {
        error = me.server_->Running() ? "the server does not listen after its start button was clicked"
                                      : "the server ended while starting";
        return nullptr;
    }
    return started;
}

// Returns the exit status, or a negative value if the server is still running after the timeout.
// It needs server_ to be set.
int DisplayedServer::Close(std::chrono::milliseconds timeout) {
    if (!server_->Running()) return server_->Wait(std::chrono::milliseconds(0));
    // SIGTERM is the way out when no window was found, as after a start that failed early, or when
    // the tool cannot close it.
    if (window_.empty() || RunProgram({options_.windowTool, "close", window_}, nullptr, std::chrono::seconds(10),
                                          {"DISPLAY=:" + std::to_string(display_)}) != 0) ::kill(server_->pid(), SIGTERM);
    return server_->Wait(timeout);
}

}  // namespace platform::testing
