// relay_bench: how fast Halvern relays, measured against the smallest relay
// of the same protocol in the same run on the same machine.
//
//   build/bin/relay_bench [--clients N] [--seconds S] [--size BYTES] [--cycles N] [--display N]
//   build/bin/relay_bench --table [--rounds R] [--seconds S] [--size BYTES] [--display N]
//
// N clients (10) connect to 127.0.0.1:5000 and register; each sends a chat
// text and waits for its own copy before it sends the next. The run first
// measures the bare relay (this program again, as a process of its own),
// then Halvern, started on a virtual display and its start button clicked.
// --table runs R rounds (3) of both servers for 2, 5 and 10 clients and
// prints the medians as a Markdown table, ready for the README.
// Exit status 1 when a delivery rule is broken or a server fails.
#include <algorithm>
#include <atomic>
#include <vector>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BareRelay.h"
#include "protocol/ChatMessage.h"
#include "testing/load/ClosedLoop.h"
#include "testing/load/HalvernWindow.h"
#include "testing/load/LoadTesting.h"

namespace {

using namespace std::chrono_literals;
using chatload::ClosedLoop;
using platform::testing::ChildProcess;
using platform::testing::DisplayedServer;
using platform::testing::LoadSocket;
using platform::testing::ProcessFigures;
using platform::testing::ReadProcessFigures;

std::atomic<bool> stopRelay = false;

struct Settings {
    int clients = 10;
    int seconds = 10;
    std::size_t size = 64;
    int cycles = 2000;
    int display = 80;
    bool table = false;
    int rounds = 3;
};

struct Figures {
    bool ran = false;
    std::string failure;
    double messagesPerSecond = 0, deliveriesPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0;  // milliseconds
    double cpuPerMessage = 0;              // microseconds of the server's CPU
    long peakRssKiB = 0;
    double fewest = 0, most = 0;           // texts of the slowest and the fastest client, per second
    double growthPerMessage = 0;           // bytes
    double growthPerCycle = 0;             // bytes
    double cyclesPerSecond = 0;
    std::string integrity;
    bool intact = false;
};

bool WaitListening(bool listening, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (platform::testing::IsListening(chat::SERVER_PORT) != listening) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Closed-loop chat against the server process `pid`, with its CPU time and memory.
void Measure(const Settings& settings, bool registers, int pid, Figures& figures) {
    ClosedLoop::Options options;
    options.clients = settings.clients;
    options.registers = registers;
    options.sizes = {settings.size};
    ClosedLoop loop(options);
    std::string error;
    if (!loop.Join(error)) {
        figures.failure = error;
        return;
    }
    ProcessFigures before = ReadProcessFigures(pid);
    bool ran = loop.Run(std::chrono::seconds(settings.seconds), nullptr, error);
    ProcessFigures after = ReadProcessFigures(pid);
    loop.Leave(registers);
    if (!ran) {
        figures.failure = error;
        return;
    }
    figures.ran = true;
    double messages = static_cast<double>(loop.Sent());
    figures.messagesPerSecond = messages / loop.Seconds();
    figures.deliveriesPerSecond = figures.messagesPerSecond * settings.clients;
    auto& trips = loop.RoundTrips();
    figures.p50 = trips.Percentile(0.50) / 1000;
    figures.p90 = trips.Percentile(0.90) / 1000;
    figures.p99 = trips.Percentile(0.99) / 1000;
    figures.max = trips.Max() / 1000;
    auto sentBy = loop.SentBy();
    figures.fewest = static_cast<double>(*std::min_element(sentBy.begin(), sentBy.end())) / loop.Seconds();
    figures.most = static_cast<double>(*std::max_element(sentBy.begin(), sentBy.end())) / loop.Seconds();
    figures.cpuPerMessage = (after.cpuSeconds - before.cpuSeconds) * 1e6 / messages;
    figures.peakRssKiB = after.peakRssKiB;
    figures.growthPerMessage = static_cast<double>(after.rssKiB - before.rssKiB) * 1024 / messages;
    chatload::Integrity integrity = loop.Check();
    std::ostringstream text;
    text << integrity;
    figures.integrity = text.str();
    figures.intact = integrity.Ok();
}

// One connection that comes and goes without a word: the server sees its end
// and closes its side, which ends the cycle.
bool Cycle() {
    auto socket = LoadSocket::Connect(chat::SERVER_PORT);
    if (!socket) return false;
    socket->ShutdownSend();
    std::string ignored;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;)
        if (socket->Receive(ignored, 100ms) == LoadSocket::Read::Closed) return true;
    return false;
}

// Memory per connect/disconnect cycle, after a warm-up that lets the
// allocator reach its working size.
void MeasureCycles(const Settings& settings, int pid, Figures& figures) {
    for (int i = 0; i < settings.cycles / 4; ++i)
        if (!Cycle()) {
            figures.failure = "a connect/disconnect cycle did not end";
            return;
        }
    ProcessFigures before = ReadProcessFigures(pid);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < settings.cycles; ++i)
        if (!Cycle()) {
            figures.failure = "a connect/disconnect cycle did not end";
            return;
        }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProcessFigures after = ReadProcessFigures(pid);
    figures.growthPerCycle = static_cast<double>(after.rssKiB - before.rssKiB) * 1024 / settings.cycles;
    figures.cyclesPerSecond = settings.cycles / seconds;
}

Figures BenchBareRelay(const Settings& settings, const std::string& self, const std::string& log) {
    Figures figures;
    auto relay = ChildProcess::Start({self, "--bare-relay"}, {}, log);
    if (!relay || !WaitListening(true, 5s)) {
        figures.failure = "the bare relay did not start";
        return figures;
    }
    Measure(settings, false, relay->pid(), figures);
    relay->Stop();
    WaitListening(false, 5s);
    return figures;
}

Figures BenchHalvern(const Settings& settings, const std::string& binDir, const std::string& log, int& exitCode) {
    Figures figures;
    std::string error;
    auto server = DisplayedServer::Start(chatload::HalvernWindow(binDir, log, settings.display), error);
    if (!server) {
        figures.failure = error;
        return figures;
    }
    Measure(settings, true, server->pid(), figures);
    if (figures.ran && settings.cycles > 0) MeasureCycles(settings, server->pid(), figures);
    if (!server->Running()) figures.failure = "Halvern ended during the run";
    exitCode = server->Close();
    return figures;
}

void Row(const char* label, double bare, double halvern, const char* target = "", bool ratio = true) {
    std::printf("%-30s %12.2f %12.2f", label, bare, halvern);
    if (ratio && bare > 0)
        std::printf(" %8.2f", halvern / bare);
    else
        std::printf(" %8s", "");
    std::printf("  %s\n", target);
}

int Report(const Settings& settings, const Figures& bare, const Figures& halvern, int exitCode) {
    std::printf("\nrelay_bench: %d clients, %zu-byte chat texts, %d s per server, closed loop\n\n", settings.clients,
                settings.size, settings.seconds);
    std::printf("%-30s %12s %12s %8s\n", "", "bare relay", "Halvern", "ratio");
    Row("messages/s", bare.messagesPerSecond, halvern.messagesPerSecond, "target ratio >= 0.8");
    Row("deliveries/s", bare.deliveriesPerSecond, halvern.deliveriesPerSecond);
    Row("messages/s, slowest client", bare.fewest, halvern.fewest);
    Row("messages/s, fastest client", bare.most, halvern.most);
    Row("latency p50 (ms)", bare.p50, halvern.p50);
    Row("latency p90 (ms)", bare.p90, halvern.p90);
    Row("latency p99 (ms)", bare.p99, halvern.p99, "target ratio <= 2");
    Row("latency max (ms)", bare.max, halvern.max);
    Row("server CPU per message (us)", bare.cpuPerMessage, halvern.cpuPerMessage);
    Row("server peak RSS (KiB)", static_cast<double>(bare.peakRssKiB), static_cast<double>(halvern.peakRssKiB));
    Row("RSS growth per message (B)", bare.growthPerMessage, halvern.growthPerMessage, "target <= 1024", false);
    std::printf("%-30s %12s %12.2f %8s  target 0 (%d cycles, %.0f/s)\n", "RSS growth per cycle (B)", "",
                halvern.growthPerCycle, "", settings.cycles, halvern.cyclesPerSecond);
    std::printf("\nintegrity, bare relay: %s\nintegrity, Halvern:    %s\nHalvern's exit status on close: %d\n",
                bare.integrity.c_str(), halvern.integrity.c_str(), exitCode);

    bool failed = false;
    for (const Figures* f : {&bare, &halvern})
        if (!f->failure.empty()) {
            std::printf("FAILED (%s): %s\n", f == &bare ? "bare relay" : "Halvern", f->failure.c_str());
            failed = true;
        }
    if (failed || !bare.intact || !halvern.intact) return 1;

    bool throughput = halvern.messagesPerSecond >= 0.8 * bare.messagesPerSecond;
    bool latency = halvern.p99 <= 2 * bare.p99;
    bool memory = halvern.growthPerMessage <= 1024;
    bool cycles = halvern.growthPerCycle <= 64;  // below what a page of noise gives over the run
    std::printf("\ntargets: throughput %s, p99 latency %s, memory per message %s, memory per cycle %s\n",
                throughput ? "met" : "MISSED", latency ? "met" : "MISSED", memory ? "met" : "MISSED",
                cycles ? "met" : "MISSED");
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fk", perSecond / 1000);
    return text;
}

std::string Time(double ms) {
    char text[32];
    if (ms < 1)
        std::snprintf(text, sizeof text, "%.0f µs", ms * 1000);
    else
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

// Rounds of both servers for 2, 5 and 10 clients; the medians as a table.
int Table(Settings settings, const std::string& self, const std::string& binDir, const std::string& log) {
    struct Row {
        int clients;
        double rate[2], p50[2], p99[2], cpu[2];
    };
    std::vector<Row> rows;
    settings.cycles = 0;
    bool intact = true;
    for (int clients : {2, 5, 10}) {
        settings.clients = clients;
        std::vector<double> rate[2], p50[2], p99[2], cpu[2];
        for (int round = 1; round <= settings.rounds; ++round) {
            std::printf("%d clients, round %d of %d ...\n", clients, round, settings.rounds);
            std::fflush(stdout);
            int exitCode = -1;
            Figures figures[2] = {BenchBareRelay(settings, self, log), BenchHalvern(settings, binDir, log, exitCode)};
            for (int server = 0; server < 2; ++server) {
                const Figures& f = figures[server];
                if (!f.failure.empty() || !f.intact) {
                    std::printf("FAILED (%s): %s %s\n", server == 0 ? "bare relay" : "Halvern", f.failure.c_str(),
                                f.integrity.c_str());
                    intact = false;
                    continue;
                }
                rate[server].push_back(f.messagesPerSecond);
                p50[server].push_back(f.p50);
                p99[server].push_back(f.p99);
                cpu[server].push_back(f.cpuPerMessage);
            }
        }
        Row row{clients, {}, {}, {}, {}};
        for (int server = 0; server < 2; ++server) {
            row.rate[server] = Median(rate[server]);
            row.p50[server] = Median(p50[server]);
            row.p99[server] = Median(p99[server]);
            row.cpu[server] = Median(cpu[server]);
        }
        rows.push_back(row);
    }

    std::printf("\nMedians of %d rounds of %d s, %zu-byte lines, closed loop; Halvern / bare relay, ratio:\n\n",
                settings.rounds, settings.seconds, settings.size);
    std::printf("| clients | lines per second | p50 | p99 | server CPU per line |\n|---|---|---|---|---|\n");
    auto ratio = [](double halvern, double bare) { return bare > 0 ? halvern / bare : 0; };
    for (const Row& r : rows) {
        std::printf("| %d | %s / %s (%.2fx) | %s / %s (%.2fx) | %s / %s (%.2fx) | %.0f / %.0f µs (%.2fx) |\n", r.clients,
                    Rate(r.rate[1]).c_str(), Rate(r.rate[0]).c_str(), ratio(r.rate[1], r.rate[0]),
                    Time(r.p50[1]).c_str(), Time(r.p50[0]).c_str(), ratio(r.p50[1], r.p50[0]),
                    Time(r.p99[1]).c_str(), Time(r.p99[0]).c_str(), ratio(r.p99[1], r.p99[0]), r.cpu[1], r.cpu[0],
                    ratio(r.cpu[1], r.cpu[0]));
    }
    const Row& ten = rows.back();
    std::printf("\ngoal at 10 clients: throughput >= 0.8x %s, p99 <= 2x %s; every line whole, once and in order: %s\n",
                ratio(ten.rate[1], ten.rate[0]) >= 0.8 ? "met" : "MISSED",
                ratio(ten.p99[1], ten.p99[0]) <= 2 ? "met" : "MISSED", intact ? "yes" : "NO");
    return intact ? 0 : 1;
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--table") {
            settings.table = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        int value = std::atoi(argv[++i]);
        if (value <= 0) return false;
        if (flag == "--clients" && value <= 10)
            settings.clients = value;
        else if (flag == "--seconds")
            settings.seconds = value;
        else if (flag == "--size" && value >= static_cast<int>(chatload::NormalText::kMinSize) &&
                 value <= static_cast<int>(chatload::NormalText::kMaxSize))
            settings.size = static_cast<std::size_t>(value);
        else if (flag == "--cycles")
            settings.cycles = value;
        else if (flag == "--display")
            settings.display = value;
        else if (flag == "--rounds")
            settings.rounds = value;
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--bare-relay") {
        std::signal(SIGTERM, [](int) { stopRelay = true; });
        return bench::RunBareRelay(chat::SERVER_PORT, stopRelay) ? 0 : 1;
    }
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: relay_bench [--clients 1..10] [--seconds S] [--size %zu..%zu] [--cycles N] "
                     "[--display N]\n"
                     "       relay_bench --table [--rounds R] [--seconds S] [--size BYTES] [--display N]\n"
                     "  Halvern against the bare relay in one run, closed loop on 127.0.0.1:5000 (use a private\n"
                     "  network namespace: unshare -n sh -c 'ip link set lo up; relay_bench ...').\n"
                     "  --table: R rounds (3) for 2, 5 and 10 clients, medians as a Markdown table; use\n"
                     "  rounds of at least 5 s.\n",
                     chatload::NormalText::kMinSize, chatload::NormalText::kMaxSize);
        return 2;
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string binDir = std::filesystem::path(self).parent_path().string();
    std::string log = binDir + "/relay_bench.log";
    std::filesystem::remove(log);
    if (platform::testing::IsListening(chat::SERVER_PORT)) {
        std::fprintf(stderr, "relay_bench: port %u is taken; run it where nothing else listens there\n",
                     chat::SERVER_PORT);
        return 1;
    }

    if (settings.table) return Table(settings, self, binDir, log);

    std::printf("bare relay ...\n");
    std::fflush(stdout);
    Figures bare = BenchBareRelay(settings, self, log);
    std::printf("Halvern ...\n");
    std::fflush(stdout);
    int exitCode = -1;
    Figures halvern = BenchHalvern(settings, binDir, log, exitCode);
    return Report(settings, bare, halvern, exitCode);
}
