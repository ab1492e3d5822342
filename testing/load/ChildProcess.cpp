/*
 * Starts programs with posix_spawn, sends their output to a log or a pipe, and follows them by
 * process id until they end or are killed. Both ways to start a ChildProcess, and RunProgram, go
 * through Spawn. Wait polls for the end and keeps the result in status_, where a negative value
 * means that no end has been seen; a child can be reaped only once, so later calls answer from
 * that field.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "testing/load/LoadTesting.h"

extern char** environ;

namespace platform::testing {

namespace {

// The environment of this process with the given entries added or replaced.
std::vector<std::string> Environment(const std::vector<std::string>& added) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        // Names are compared with their '=' included, so "DISPLAY=:1" replaces "DISPLAY=:0" but
        // leaves "DISPLAYS=x" alone.
        for (const std::string& mine : added)
            replaced = replaced || text.substr(0, text.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) all.emplace_back(text);
    }
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged until
// the spawn call has returned. The closing null marks the end of the array for the new program.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL (9) gives 128 + 9 = 137, which
    // keeps the result apart from the negative "not ended" value.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, const std::string& logPath,
          int descriptor, int outputPipe) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not inherit close-on-exec, so a pipe opened with O_CLOEXEC
    // reaches the child only under the number given here.
    if (descriptor >= 0) posix_spawn_file_actions_adddup2(&actions, descriptor, 3);
    if (outputPipe >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe, 1);
    } else if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (!logPath.empty()) {
        // The log may be opened twice, for output and for errors; O_APPEND puts each write at the
        // end of the file, so neither overwrites the other.
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<std::string> env = Environment(environment);
    std::vector<char*> args = Pointers(argv), envp = Pointers(env);
    pid_t pid = -1;
    // The path is taken as it stands, without a search through PATH, so argv[0] has to name the
    // file itself.
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& environment,
                                                  const std::string& logPath) {
    return StartWithDescriptor(argv, environment, logPath, -1);
}

std::unique_ptr<ChildProcess> ChildProcess::StartWithDescriptor(const std::vector<std::string>& argv,
                                                                const std::vector<std::string>& environment,
                                                                const std::string& logPath, int descriptor) {
    int pid = Spawn(argv, environment, logPath, descriptor, -1);
    if (pid <= 0) return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

// With a zero timeout Wait asks waitpid once and returns, so this call also reaps a child that has
// ended.
bool ChildProcess::Running() { return Wait(std::chrono::milliseconds(0)) < 0; }

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = StatusOf(status);
            break;
        }
        if (done < 0) {  // not ours to wait for any more
            status_ = 255;
            break;
        }
        // Tested after waitpid, so even a timeout that has already run out gets one look at the
        // child.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Asks with SIGTERM first and uses SIGKILL only after the grace time. The result is still negative
// if the child has not been reaped within 5 s of the kill.
int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Running()) return status_;
    ::kill(pid_, SIGTERM);
    if (Wait(grace) >= 0) return status_;
    ::kill(pid_, SIGKILL);
    return Wait(std::chrono::seconds(5));
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout,
               const std::vector<std::string>& environment) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    int pid = Spawn(argv, environment, "/dev/null", -1, pipe[1]);
    ::close(pipe[1]);
    if (pid <= 0) {
        ::close(pipe[0]);
        return -1;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status;
    char buffer[4096];
    for (;;) {
        ssize_t got;
        // The pipe is emptied on every turn, also when `output` is null, because a child that
        // fills it would block and never end. The descriptor is non-blocking, so read returns -1
        // once nothing is left for now.
        while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0)
            if (output) output->append(buffer, static_cast<std::size_t>(got));
        status = child->Wait(std::chrono::milliseconds(10));
        if (status >= 0 || std::chrono::steady_clock::now() >= deadline) break;
    }
    ssize_t got;
    // The child may have written between the last read and its end; those bytes are still in the
    // pipe.
    while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        if (output) output->append(buffer, static_cast<std::size_t>(got));
    ::close(pipe[0]);
    return status;  // a program still running here is killed with `child`
}

}  // namespace platform::testing
