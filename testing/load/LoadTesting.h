// Test and benchmark support for load and fault runs against a server that
// runs as a process of its own: many non-blocking loopback clients and a
// readiness wait over them, child processes and their figures, and a server window on a virtual
// display whose start button is clicked as an operator would click it.
// Independent of the socket stand-in; programs never include this.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// One loopback TCP client: the connect blocks (within a time), everything
// after it does not.
class LoadSocket {
public:
    ~LoadSocket();
    LoadSocket(const LoadSocket&) = delete;
    LoadSocket& operator=(const LoadSocket&) = delete;

    // Connects to 127.0.0.1:port; nullptr if refused or not done in time.
    // A receive buffer size of 0 keeps the system's.
    static std::unique_ptr<LoadSocket> Connect(unsigned short port,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                               int receiveBuffer = 0);

    // Hands the socket as much as it takes now: the count taken, -1 when the connection is gone.
    long SendSome(std::string_view bytes);
    // All of it, waiting for room within the time; false if gone or out of time.
    bool SendAll(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    enum class Read { Data, Nothing, Closed };
    // Appends what is waiting now (at most `limit` bytes) to `into`. Closed
    // only once everything before the end has been handed out.
    Read ReceiveAvailable(std::string& into, std::size_t limit = 1 << 20);
    // As ReceiveAvailable, waiting within the time for something to arrive.
    Read Receive(std::string& into, std::chrono::milliseconds timeout);

    void NoDelay();       // every send goes out as its own segment
    void ShutdownSend();  // no more to send; the other side sees the end
    void Close();    // orderly close
    void Reset();    // abortive close: the other side sees a reset
    int fd() const { return fd_; }

private:
    explicit LoadSocket(int fd) : fd_(fd) {}
    int fd_;
};

// Waits for many sockets at once.
class LoadPoller {
public:
    struct Ready {
        std::uint64_t key;
        bool readable;  // data or an end to read
        bool writable;
    };

    LoadPoller();
    ~LoadPoller();
    LoadPoller(const LoadPoller&) = delete;
    LoadPoller& operator=(const LoadPoller&) = delete;

    void Add(const LoadSocket& socket, std::uint64_t key, bool writes = false);
    void Change(const LoadSocket& socket, std::uint64_t key, bool writes);
    void Remove(const LoadSocket& socket);
    // The sockets that became ready within the time (none on time-out).
    std::vector<Ready> Wait(std::chrono::milliseconds timeout);

private:
    int epoll_;
};

// Runs a program to its end (killed after the time); its exit status as
// ChildProcess::Wait's, with what it printed in `output` if wanted.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               const std::vector<std::string>& environment = {});

// A program run as a child process. Ended (killed if need be) and reaped
// when the object goes.
class ChildProcess {
public:
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. `environment` entries ("NAME=value")
    // are added to this process's environment; output goes to `logPath`
    // (appended) unless it is empty. nullptr if it cannot be started.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& environment = {},
                                               const std::string& logPath = {});
    // Starts it with one file descriptor of ours as descriptor 3 of the child.
    static std::unique_ptr<ChildProcess> StartWithDescriptor(const std::vector<std::string>& argv,
                                                             const std::vector<std::string>& environment,
                                                             const std::string& logPath, int descriptor);

    int pid() const { return pid_; }
    bool Running();
    // Waits for it to end within the time: its exit code, 128 + the signal
    // that ended it, or -1 if it still runs.
    int Wait(std::chrono::milliseconds timeout);
    // Asks it to end (SIGTERM), then kills it after the grace time; the status as Wait's.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    friend int RunProgram(const std::vector<std::string>&, std::string*, std::chrono::milliseconds,
                          const std::vector<std::string>&);
    int pid_;
    int status_ = -1;
};

// A process's figures from /proc.
struct ProcessFigures {
    bool alive = false;
    double cpuSeconds = 0;  // user + system time
    long rssKiB = 0;        // resident now
    long peakRssKiB = 0;    // highest resident so far
    int threads = 0;
};
ProcessFigures ReadProcessFigures(int pid);
// CPU time of this process's threads, user + system.
double OwnCpuSeconds();

// Whether something listens on this TCP port in this network namespace.
bool IsListening(unsigned short port);

// A server program showing its window on a virtual display of its own
// (Xvfb), started the way an operator starts it: the window appears and its
// start button gets a real mouse click until the port listens.
class DisplayedServer {
public:
    struct Options {
        std::string program;           // path of the server program
        std::string windowTitle;       // UTF-8
        int buttonX = 0, buttonY = 0;  // the point to click, in the window
        unsigned short port = 0;
        std::vector<int> displays;     // display numbers to try, in order
        std::string logPath;           // output of the display and the server
        std::string windowTool;        // the xwin tool: finds the window and asks it to close
    };

    ~DisplayedServer();
    // nullptr with the reason in `error` if any step fails.
    static std::unique_ptr<DisplayedServer> Start(const Options& options, std::string& error);

    int pid() const { return server_->pid(); }
    bool Running() { return server_->Running(); }
    // Closes the window as a window manager asks and waits: the exit status
    // as ChildProcess::Wait's (-1 if it did not end in time, when it is killed).
    int Close(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int display() const { return display_; }

private:
    DisplayedServer() = default;
    Options options_;
    int display_ = -1;
    std::string window_;
    std::unique_ptr<ChildProcess> xvfb_, server_;
};

}  // namespace platform::testing
