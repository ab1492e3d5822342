// A flood of refusals against the real Halvern in its window. With its ten
// slots held, one host makes connection attempts at a steady 2,500 a second
// and keeps every end open. The server is started with a hard limit of 1024
// descriptors, so that raising its soft limit cannot save it: only its own
// bound on the refused connections that wait can. Runs in a network
// namespace of its own (chat_private_network, root).

// The bound on those that wait; before the system's socket headers, whose macros
// would clash with the socket library's own names.
#include "server/RefusedConnections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ChatMessage.h"
#include "testing/load/HalvernWindow.h"
#include "testing/load/LoadTesting.h"
#include "testing/load/Registration.h"
#include "testing/netns/PrivateNetwork.h"

using namespace std::chrono_literals;
using platform::testing::LoadSocket;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned short kPort = chat::SERVER_PORT;

// The descriptors a process holds now.
int OpenDescriptors(int pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// "soft hard" of a process's limit on open descriptors.
std::string DescriptorLimit(int pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(14));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    return "";
}

// A connection attempt that does not wait for its answer; -1 if none can be made.
int ConnectWithoutWaiting() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadLog(const std::string& path) {
    std::ifstream log(path);
    return {std::istreambuf_iterator<char>(log), {}};
}

TEST(Flood, refusals_hold_few_descriptors_show_no_box_and_a_person_gets_in_after) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    const std::string binDir = CHAT_BIN_DIR, logPath = binDir + "/flood.log";
    std::remove(logPath.c_str());

    // The flood's own ends need thousands.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

    // The server starts under a soft limit of 512 and a hard one of 1024,
    // the same process once the shell has set them.
    auto options = chatload::HalvernWindow(binDir, logPath, 90);
    const std::string launcher = binDir + "/flood-halvern.sh";
    {
        std::ofstream script(launcher);
        script << "#!/bin/sh\nulimit -Sn 512 && ulimit -Hn 1024 && exec '" << options.program << "'\n";
    }
    ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
    options.program = launcher;
    std::string error;
    auto server = platform::testing::DisplayedServer::Start(options, error);
    ASSERT_TRUE(server) << error;
    const int pid = server->pid();
    EXPECT_EQ(DescriptorLimit(pid), "1024 1024") << "the soft limit raised to the hard one at start";

    std::vector<std::unique_ptr<LoadSocket>> holders;
    for (int i = 0; i < 10; ++i) {
        auto holder = LoadSocket::Connect(kPort);
        ASSERT_TRUE(holder);
        std::string stream;
        ASSERT_TRUE(chatload::Register(*holder, "H" + std::to_string(i), stream)) << stream;
        holders.push_back(std::move(holder));
    }
    const int held = OpenDescriptors(pid);
    ASSERT_GT(held, 10);

    // 2,500 attempts a second for 3 s, every end kept open.
    std::vector<int> flood;
    int most = held;
    const auto start = Clock::now();
    auto nextSample = start;
    for (auto next = start; next < start + 3s; next += 400us) {
        std::this_thread::sleep_until(next);
        int fd = ConnectWithoutWaiting();
        ASSERT_GE(fd, 0) << "the flooding side ran out after " << flood.size() << " attempts";
        flood.push_back(fd);
        if (Clock::now() >= nextSample) {
            most = std::max(most, OpenDescriptors(pid));
            nextSample += 50ms;
        }
    }
    for (auto until = Clock::now() + 500ms; Clock::now() < until; std::this_thread::sleep_for(50ms))
        most = std::max(most, OpenDescriptors(pid));

    // The server went on accepting and turning them away, each with the notice.
    const std::string full = chat::ChatText(chat::kServerFull);
    int noticed = 0;
    for (int fd : flood) {
        char got[64];
        ssize_t size = ::recv(fd, got, sizeof got, MSG_DONTWAIT);
        if (size > 0 && std::string(got, static_cast<std::size_t>(size)) == full) ++noticed;
    }
    EXPECT_GT(noticed, 4 * RefusedConnections::kLingerLimit) << "of " << flood.size() << " attempts";
    // The waiting refusals stay within their bound (and a few accepted just then).
    EXPECT_LE(most, held + RefusedConnections::kLingerLimit + 8) << held << " descriptors with the ten slots held";

    for (int fd : flood) ::close(fd);
    holders.clear();

    // A person who comes now is let in within seconds.
    const auto arrival = Clock::now();
    bool registered = false;
    while (!registered && Clock::now() - arrival < 10s) {
        auto person = LoadSocket::Connect(kPort);
        std::string stream;
        registered = person && chatload::Register(*person, "Person", stream);
        if (!registered) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(registered);
    EXPECT_LT(Clock::now() - arrival, 5s);

    // No accept error: neither its box nor its line on stderr.
    std::string boxes;
    platform::testing::RunProgram({binDir + "/xwin", "find", "accept error. Application failed"}, &boxes, 5s,
                                  {"DISPLAY=:" + std::to_string(server->display())});
    EXPECT_EQ(boxes, "");
    const std::string log = ReadLog(logPath);
    EXPECT_EQ(log.find("accept a connection"), std::string::npos) << log;
    EXPECT_EQ(log.find("accept error"), std::string::npos) << log;
    EXPECT_EQ(server->Close(), 0);
    std::cout << "flood: " << flood.size() << " attempts in 3 s, " << noticed << " turned away with the notice; "
              << held << " descriptors with the slots held, at most " << most << " during the flood\n";
}

}  // namespace
