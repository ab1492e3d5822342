/*
 * Moves the test process into its own network namespace before the tests run, and can later drop a
 * port's packets there through nft. The outcome of Enter stays in two variables that tests ask
 * for, since main runs them even when entering failed.
 */
#include "testing/netns/PrivateNetwork.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::testing {
namespace {

bool entered = false;
std::string failure = "main() of chat_private_network did not run";

// Reads errno, so call it straight after the failing step, before close or anything else can
// change it.
bool Fail(const char* step) {
    failure = std::string(step) + ": " + std::strerror(errno) + " (the test needs root for its own network namespace)";
    return false;
}

bool Enter() {
    if (unshare(CLONE_NEWNET) != 0) return Fail("unshare(CLONE_NEWNET)");
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail("socket");
    // A new namespace starts with its loopback down. The flags are read first so that setting
    // IFF_UP keeps the others.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) Fail("bring lo up");
    ::close(fd);
    return up;
}

}  // namespace

bool InPrivateNetwork() { return entered; }
const std::string& PrivateNetworkFailure() { return failure; }

// Changes the namespace the process is in, so check InPrivateNetwork first. On loopback both
// directions pass the output hook, so matching the port as source and as destination there cuts
// both.
bool DropPort(unsigned short port, std::string& reason) {
    const std::string p = std::to_string(port);
    const std::string rules = "add table inet vanish; "
                              "add chain inet vanish out { type filter hook output priority 0; }; "
                              "add rule inet vanish out tcp sport " + p + " drop; "
                              "add rule inet vanish out tcp dport " + p + " drop";
    pid_t child = fork();
    if (child < 0) return reason = std::string("fork: ") + std::strerror(errno), false;
    if (child == 0) {
        execlp("nft", "nft", rules.c_str(), static_cast<char*>(nullptr));
        // _exit leaves the parent's copied buffers unflushed; 127 tells the parent that nft could
        // not be run.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    reason = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "nft not found (package nftables)"
                                                            : "nft failed: " + rules;
    return false;
}

}  // namespace platform::testing

// Before GoogleTest or the program under test start a thread: a namespace
// entered later would hold the calling thread alone.
int main(int argc, char** argv) {
    platform::testing::entered = platform::testing::Enter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
