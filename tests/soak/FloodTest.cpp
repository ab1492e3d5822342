// Floods of refusals against the real Halvern in its window, from one host
// that keeps every end open: connection attempts at a steady 2,500 a second
// with the ten slots held; and refused names, each after broadcasts have
// filled the connection, 80 a second. The server is started with a low hard
// limit on descriptors, so that raising its soft limit cannot save it: only
// its own bounds can. Runs in a network namespace of its own
// (chat_private_network, root).

// The bound on those that wait; before the system's socket headers, whose macros
// would clash with the socket library's own names.
#include "server/RefusedConnections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// The flood's own ends need thousands.
void RaiseOwnDescriptorLimit() {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
}

// Halvern on a display of its own under these limits on descriptors, the
// same process once the shell has set them; `name` names its log and launcher.
std::unique_ptr<platform::testing::DisplayedServer> StartHalvern(const std::string& name, int soft, int hard,
                                                                 std::string& error) {
    const std::string binDir = CHAT_BIN_DIR, logPath = binDir + "/" + name + ".log";
    std::remove(logPath.c_str());
    auto options = chatload::HalvernWindow(binDir, logPath, 90);
    const std::string launcher = binDir + "/" + name + "-halvern.sh";
    {
        std::ofstream script(launcher);
        script << "#!/bin/sh\nulimit -Sn " << soft << " && ulimit -Hn " << hard << " && exec '" << options.program
               << "'\n";
    }
    if (::chmod(launcher.c_str(), 0755) != 0) {
        error = "cannot make " + launcher + " executable";
        return nullptr;
    }
    options.program = launcher;
    return platform::testing::DisplayedServer::Start(options, error);
}

TEST(Flood, refusals_hold_few_descriptors_show_no_box_and_a_person_gets_in_after) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    const std::string binDir = CHAT_BIN_DIR, logPath = binDir + "/flood.log";
    ASSERT_NO_FATAL_FAILURE(RaiseOwnDescriptorLimit());

    // A soft limit of 512 and a hard one of 1024.
    std::string error;
    auto server = StartHalvern("flood", 512, 1024, error);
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

// The threads a process runs now.
int Threads(int pid) { return platform::testing::ReadProcessFigures(pid).threads; }

// A connection attempt with a small receive buffer and small segments (the
// server's send buffer grows with the segment size), so that what the server
// sends it soon waits in the server's queue; -1 if none can be made.
int ConnectSmall() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int small = 2048, segment = 536;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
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

// A person joins within the time, retrying while the server is full.
bool PersonJoins(const std::string& name, std::chrono::milliseconds within) {
    for (auto until = Clock::now() + within; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
        auto person = LoadSocket::Connect(kPort, 1s);
        std::string stream;
        if (person && chatload::Register(*person, name, stream, 1s)) return true;
    }
    return false;
}

struct AttackFigures {
    int refusals = 0;         // names sent to be refused
    int mostThreads = 0, mostDescriptors = 0;
};

// The attack: a talker under a name of its own fills every connection with
// its lines while it reads its own; every 4 ms a new connection comes, reads
// nothing, and 150 ms later sends a name that is refused ("&"), with at
// most eight waiting for their turn, so that a slot stays for a person.
// Every end is kept open until the attack is over.
AttackFigures Attack(int pid, std::chrono::seconds length, std::vector<int>& ends) {
    AttackFigures figures;
    auto talker = LoadSocket::Connect(kPort);
    std::string heard;
    EXPECT_TRUE(talker && chatload::Register(*talker, "Talker", heard)) << heard;
    if (!talker) return figures;
    const std::string line = "DATAG Talker:" + std::string(900, 'x');
    std::string unsent;
    struct Waiting {
        int fd;
        Clock::time_point opened;
    };
    std::vector<Waiting> waiting;
    const std::string refused = chat::Registration("&");
    const auto start = Clock::now();
    auto nextSample = start;
    for (auto tick = start; tick < start + length; tick += 4ms) {
        std::this_thread::sleep_until(tick);
        // Up to eight lines a tick, as fast as the server relays them.
        for (int sent = 0; sent < 8; ++sent) {
            heard.clear();
            talker->ReceiveAvailable(heard);
            if (unsent.empty()) unsent = line;
            long taken = talker->SendSome(unsent);
            if (taken > 0) unsent.erase(0, static_cast<std::size_t>(taken));
            if (!unsent.empty()) break;
        }

        for (auto it = waiting.begin(); it != waiting.end();) {
            if (Clock::now() - it->opened < 150ms) {
                ++it;
                continue;
            }
            if (::send(it->fd, refused.data(), refused.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(refused.size()))
                ++figures.refusals;
            it = waiting.erase(it);
        }
        if (waiting.size() < 8) {
            int fd = ConnectSmall();
            if (fd >= 0) {
                ends.push_back(fd);
                waiting.push_back({fd, Clock::now()});
            }
        }
        if (Clock::now() >= nextSample) {
            figures.mostThreads = std::max(figures.mostThreads, Threads(pid));
            figures.mostDescriptors = std::max(figures.mostDescriptors, OpenDescriptors(pid));
            nextSample += 50ms;
        }
    }
    return figures;
}

// None of the server's accept error: neither its box nor its line on stderr.
void ExpectNoAcceptError(platform::testing::DisplayedServer& server, const std::string& logPath) {
    std::string boxes;
    platform::testing::RunProgram({std::string(CHAT_BIN_DIR) + "/xwin", "find", "accept error. Application failed"},
                                  &boxes, 5s, {"DISPLAY=:" + std::to_string(server.display())});
    EXPECT_EQ(boxes, "");
    const std::string log = ReadLog(logPath);
    EXPECT_EQ(log.find("accept a connection"), std::string::npos) << log;
}

// A refused connection costs a bounded amount, whatever waits for it: under
// 15 s of the attack, with 512 descriptors at most, the server's threads stay
// near one per slot, its descriptors within the slots and the bound on refused
// connections, and a person joins during the attack and after it.
TEST(Flood, refused_names_with_much_waiting_hold_no_thread_and_few_descriptors) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    ASSERT_NO_FATAL_FAILURE(RaiseOwnDescriptorLimit());
    std::string error;
    auto server = StartHalvern("attack", 512, 512, error);
    ASSERT_TRUE(server) << error;
    const int pid = server->pid();
    const int restThreads = Threads(pid), restDescriptors = OpenDescriptors(pid);
    const long restKiB = platform::testing::ReadProcessFigures(pid).rssKiB;
    std::vector<int> ends;

    std::atomic<bool> joinedDuring = false;
    std::thread person([&] {
        std::this_thread::sleep_for(5s);
        joinedDuring = PersonJoins("During", 8s);
    });
    const AttackFigures figures = Attack(pid, 15s, ends);
    person.join();
    const long attackKiB = platform::testing::ReadProcessFigures(pid).peakRssKiB;
    for (int fd : ends) ::close(fd);

    const int slots = chat::kServerSlots;
    EXPECT_GT(figures.refusals, 15 * 30) << "the attack itself fell short";
    // A worker per slot, and a few of the toolkit's own.
    EXPECT_LE(figures.mostThreads, restThreads + slots + 4);
    // A socket and a waker per slot, the refused connections held, a few more.
    EXPECT_LE(figures.mostDescriptors, restDescriptors + 2 * slots + RefusedConnections::kLingerLimit + 6);
    EXPECT_TRUE(joinedDuring);
    EXPECT_TRUE(PersonJoins("After", 5s));
    // Memory is told, not judged: the log's lines of the talker (10,000 kept)
    // grow it as much as anything the refusals could leave.
    std::this_thread::sleep_for(3s);
    const long afterKiB = platform::testing::ReadProcessFigures(pid).rssKiB;
    ExpectNoAcceptError(*server, std::string(CHAT_BIN_DIR) + "/attack.log");
    EXPECT_EQ(server->Close(), 0);
    std::cout << "attack: " << figures.refusals << " refused names in 15 s; threads " << restThreads << " at rest, at most "
              << figures.mostThreads << "; descriptors " << restDescriptors << " at rest, at most "
              << figures.mostDescriptors << "; RSS " << restKiB << " KiB at rest, peak " << attackKiB << ", "
              << afterKiB << " after\n";
}

// Forced far lower, the table fills: the server sheds what it cannot hold,
// shows no box, and lets a person in within seconds of the attack's end.
TEST(Flood, full_descriptor_table_leaves_the_server_accepting_once_the_attack_ends) {
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << platform::testing::PrivateNetworkFailure();
    ASSERT_NO_FATAL_FAILURE(RaiseOwnDescriptorLimit());
    std::string error;
    auto server = StartHalvern("full-table", 48, 48, error);
    ASSERT_TRUE(server) << error;
    const int pid = server->pid();
    std::vector<int> ends;
    const AttackFigures figures = Attack(pid, 5s, ends);
    for (int fd : ends) ::close(fd);
    EXPECT_GE(figures.mostDescriptors, 46) << "the table never filled";

    EXPECT_TRUE(PersonJoins("After", 5s));
    std::string boxes;
    platform::testing::RunProgram({std::string(CHAT_BIN_DIR) + "/xwin", "find", "accept error. Application failed"},
                                  &boxes, 5s, {"DISPLAY=:" + std::to_string(server->display())});
    EXPECT_EQ(boxes, "");
    EXPECT_EQ(server->Close(), 0);
    std::cout << "full table: " << figures.refusals << " refused names in 5 s, at most " << figures.mostDescriptors
              << " descriptors\n";
}

}  // namespace
