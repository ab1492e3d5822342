// The real Halvern of this build tree, in its window on a virtual display,
// serves well-behaved clients while hostile ones do their worst.
//
//   test_soak [--soak-seconds=N]     (60 by default; the hostile phase takes all but ~15 s of it)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "HostileClients.h"
#include "protocol/ChatMessage.h"
#include "testing/load/ClosedLoop.h"
#include "testing/load/HalvernWindow.h"
#include "testing/load/LoadTesting.h"
#include "testing/load/Registration.h"

using namespace std::chrono_literals;
using chatload::ClosedLoop;
using chatload::NormalText;
using platform::testing::LoadSocket;
using platform::testing::ReadProcessFigures;

namespace {

int soakSeconds = 60;
constexpr int kNormalClients = 4;
constexpr unsigned short kPort = chat::SERVER_PORT;
const std::string kFull = chat::ChatText(chat::kServerFull);

// Registers `name` and returns the names of the user list it gets; empty if
// it got none (refused, or nothing in time).
std::vector<std::string> Join(LoadSocket& socket, const std::string& name) {
    std::string stream;
    if (!chatload::Register(socket, name, stream)) return {};
    // The own list: from the last tag before its end "&name" to that end.
    const std::size_t end = stream.find("&" + name) + 1 + name.size();
    const std::size_t list = stream.rfind(chat::kRegisterTag, end);
    if (list == std::string::npos) return {};
    return chat::ReadUserList(std::string_view(stream).substr(list + chat::kTagSize, end - list - chat::kTagSize));
}

// The user list that a newcomer gets, once it is what was expected or the time is up.
std::vector<std::string> SettledList(const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
        auto probe = LoadSocket::Connect(kPort);
        if (probe) names = Join(*probe, "Probe");
        if (names == expected) break;
        std::this_thread::sleep_for(200ms);
    }
    return names;
}

struct Churned {
    long rssKiB;        // the server's resident memory after the cycles
    double perSecond;
};

// Connections that come and go without a word, half of them waiting for the
// server to close its side, half reset.
Churned ChurnAndMeasure(int pid, int cycles) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) {
        auto socket = LoadSocket::Connect(kPort);
        if (!socket) continue;
        if (i % 2) {
            socket->Reset();
            continue;
        }
        socket->ShutdownSend();
        std::string ignored;
        for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;)
            if (socket->Receive(ignored, 50ms) == LoadSocket::Read::Closed) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {ReadProcessFigures(pid).rssKiB, cycles / seconds};
}

TEST(Soak, halvern_serves_well_behaved_clients_while_hostile_ones_do_their_worst) {
    std::string binDir = CHAT_BIN_DIR;
    std::string error;
    auto server = platform::testing::DisplayedServer::Start(
        chatload::HalvernWindow(binDir, binDir + "/soak.log", 80), error);
    ASSERT_TRUE(server) << error;
    int pid = server->pid();

    // Well-behaved clients chat all the time, with texts of every size a client sends.
    ClosedLoop::Options options;
    options.clients = kNormalClients;
    options.sizes = {40, 999, 200, 64, 500, 29, 777};
    options.pause = 5ms;
    options.patience = 15s;
    ClosedLoop normal(options);
    ASSERT_TRUE(normal.Join(error)) << error;

    auto start = std::chrono::steady_clock::now();
    long rssBefore = ReadProcessFigures(pid).rssKiB;
    HostileClients hostile(kPort, 20240501);
    hostile.Start();
    bool chatted = normal.Run(std::chrono::seconds(std::max(soakSeconds - 15, 10)), nullptr, error);
    hostile.Stop();
    double hostileSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(chatted) << error;
    ASSERT_TRUE(server->Running()) << "Halvern ended under the load";

    // Every well-behaved client got every text whole, once, in the one order.
    chatload::Integrity integrity = normal.Check();
    EXPECT_TRUE(integrity.Ok()) << integrity;
    EXPECT_EQ(hostile.Counts().badRefusals, 0) << hostile;
    EXPECT_EQ(hostile.Counts().closedUnrefused, 0) << hostile;
    EXPECT_EQ(hostile.Counts().badNamesLeftOpen, 0) << hostile;
    EXPECT_EQ(hostile.Counts().floodersClosed, 0) << hostile;

    // No ghost stays: a newcomer's list holds the well-behaved clients and itself.
    std::vector<std::string> expected;
    for (int k = 0; k < kNormalClients; ++k) expected.push_back(NormalText::Name(k));
    expected.push_back("Probe");
    EXPECT_EQ(SettledList(expected), expected);

    // Every slot is free again: ten can be in at once, the eleventh is turned away.
    std::vector<std::unique_ptr<LoadSocket>> extra;
    for (int i = kNormalClients; i < 10; ++i) {
        auto socket = LoadSocket::Connect(kPort);
        ASSERT_TRUE(socket) << "client " << i + 1 << " cannot connect";
        EXPECT_FALSE(Join(*socket, "Extra" + std::to_string(i)).empty()) << "client " << i + 1 << " was not let in";
        extra.push_back(std::move(socket));
    }
    auto eleventh = LoadSocket::Connect(kPort);
    ASSERT_TRUE(eleventh);
    std::string refusal;
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;)
        if (eleventh->Receive(refusal, 50ms) == LoadSocket::Read::Closed) break;
    EXPECT_EQ(refusal, kFull);
    extra.clear();
    eleventh.reset();

    // Memory comes back after churn: what thousands more cycles leave behind.
    Churned warm = ChurnAndMeasure(pid, 500), churned = ChurnAndMeasure(pid, 3000);
    EXPECT_LE(churned.rssKiB - warm.rssKiB, 1024) << "KiB kept by 3000 connect-and-close cycles";

    normal.Leave(true);
    EXPECT_EQ(SettledList({"Probe"}), std::vector<std::string>{"Probe"});
    auto figures = ReadProcessFigures(pid);
    int exitCode = server->Close();
    EXPECT_EQ(exitCode, 0) << "Halvern's exit status when its window is closed";

    auto& trips = normal.RoundTrips();
    std::cout << "soak: " << hostileSeconds << " s under hostile load\n"
              << "  well-behaved: " << kNormalClients << " clients, " << normal.Sent() << " texts, integrity "
              << integrity << ", round trip p50 " << trips.Percentile(0.5) / 1000 << " ms, p99 "
              << trips.Percentile(0.99) / 1000 << " ms, max " << trips.Max() / 1000 << " ms\n"
              << "  hostile: " << hostile << "\n"
              << "  Halvern: RSS " << rssBefore << " KiB before, " << warm.rssKiB << " KiB after the load and 500 cycles, "
              << churned.rssKiB << " KiB after 3000 more cycles (" << churned.perSecond << " cycles/s); peak " << figures.peakRssKiB << " KiB; "
              << figures.cpuSeconds << " s CPU; exit status " << exitCode << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* seconds = std::getenv("CHAT_SOAK_SECONDS")) soakSeconds = std::atoi(seconds);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.starts_with("--soak-seconds=")) soakSeconds = std::atoi(argument.c_str() + 15);
    }
    return RUN_ALL_TESTS();
}
