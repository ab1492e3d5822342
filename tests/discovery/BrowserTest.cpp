// The client's list of servers against the real daemon that with_avahi.sh
// starts in a namespace of the test's own: what it finds although the first
// try failed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Discovery.h"

using discovery::Browser;
using discovery::FoundServer;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// A program that runs until the test ends (avahi-publish holds its record so long).
class Running {
public:
    explicit Running(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Running() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Waits until `done` accepts the browser's list, at most `timeout`; the last list.
std::vector<FoundServer> ServersWhen(const Browser& browser, const std::function<bool(const std::vector<FoundServer>&)>& done,
                                     std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<FoundServer> now = browser.Servers();
        if (done(now) || std::chrono::steady_clock::now() >= deadline) return now;
        std::this_thread::sleep_for(100ms);
    }
}

bool Lists(const std::vector<FoundServer>& servers, const FoundServer& server) {
    return std::ranges::find(servers, server) != servers.end();
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

}  // namespace

// The record names a host whose address nobody publishes yet: the resolve
// gives up (after the daemon's time-out of about 5 s). Once the address is
// published, the next try finds the server.
TEST(Browser, tries_a_failed_resolve_again_while_the_service_stays_announced) {
    Browser browser(5000, 10, nullptr);
    Running service({"avahi-publish", "-s", "-H", "late.local", "Late", "_halvern._tcp", "5000", "users=2"});
    ASSERT_TRUE(service.Started());
    std::this_thread::sleep_for(8s);  // found, and its resolve has given up
    EXPECT_TRUE(browser.Servers().empty());

    Running address({"avahi-publish", "-a", "-R", "late.local", "127.0.0.7"});
    const FoundServer late{"127.0.0.7", "Late", 2};
    std::vector<FoundServer> now = ServersWhen(browser, [&](const auto& s) { return Lists(s, late); }, 15s);
    EXPECT_TRUE(Lists(now, late)) << ::testing::PrintToString(now);
}

// Neither the system bus nor the daemon runs when browsing begins; both come
// later, and what is announced then is found.
TEST(Browser, finds_servers_once_the_bus_and_the_daemon_come_after_it) {
    const char* config = std::getenv("AVAHI_DAEMON_CONFIG");
    ASSERT_NE(config, nullptr) << "run through with_avahi.sh";
    Shell("avahi-daemon -k; for i in $(seq 50); do avahi-daemon -c || break; sleep 0.1; done; ! avahi-daemon -c");
    Shell("pid=$(cat /run/dbus/pid) && kill $pid && while kill -0 $pid 2>/dev/null; do sleep 0.05; done;"
          " rm -f /run/dbus/pid /run/dbus/system_bus_socket");

    Browser browser(5000, 10, nullptr);
    std::this_thread::sleep_for(3s);  // the first tries find no bus

    Shell("dbus-daemon --system --fork");
    Shell(std::string("avahi-daemon -D --no-rlimits -f ") + config);
    Running service({"avahi-publish", "-s", "Late", "_halvern._tcp", "5000", "users=3"});
    ASSERT_TRUE(service.Started());
    const FoundServer late{"127.0.0.1", "Late", 3};
    std::vector<FoundServer> now = ServersWhen(browser, [&](const auto& s) { return Lists(s, late); }, 15s);
    EXPECT_TRUE(Lists(now, late)) << ::testing::PrintToString(now);
}
