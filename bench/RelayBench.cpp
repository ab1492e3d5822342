// relay_bench: how fast Halvern relays, measured against two bare relays of
// the same protocol in the same run on the same machine: one built the way
// Halvern is (a thread per client, one request at a time), the price of that
// design; and a single-thread epoll relay, the limit of any design.
//
//   build/bin/relay_bench [--clients N] [--seconds S] [--size BYTES] [--cycles N] [--display N] [perf options]
//   build/bin/relay_bench --table [--rounds R] [--clients N] [--seconds S] [--size BYTES] [--display N] [perf options]
//
// N clients (10) connect to 127.0.0.1:5000 and register; each sends a chat
// text and waits for its own copy before it sends the next. A run measures
// Halvern (started on a virtual display and its start button clicked), then
// the threaded relay, then the epoll relay (each this program again, as a
// process of its own). --table runs R rounds (3) of the three for 2, 5 and
// 10 clients (or for --clients N alone) and prints the medians as Markdown tables.
//
// Perf options attach `perf` to each server for the time its clients chat:
//   --perf-stat EVENTS   counts per line of the events (perf stat -e EVENTS)
//   --perf 'ARGS'        perf ARGS -p PID -o build/bin/perf-SERVER.out
//                        (e.g. 'record -g -e cpu-clock' or 'trace -s')
// Exit status 1 when a delivery rule is broken or a server fails.
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareRelay.h"
#include "bench/ThreadedRelay.h"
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

// Set by the SIGTERM handler when this program runs as a relay. The relay gets it by reference and
// ends its loop once it is true.
std::atomic<bool> stopRelay = false;

// The goal against the threaded relay: throughput at least, CPU per line and p99 at most.
constexpr double kRateGoal = 0.95, kCpuGoal = 1.1, kP99Goal = 1.0;

// %g drops trailing zeros, so 0.95 gives "0.95" and 1.0 gives "1".
std::string Format(double ratio) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", ratio);
    return text;
}

// The servers of a run, in the order they are measured.
enum Server { kHalvern, kThreaded, kEpoll, kServers };
// Both name arrays are indexed by Server and must keep its order. The names below become part of
// perf's output files.
constexpr const char* kNames[kServers] = {"Halvern", "threaded relay", "epoll relay"};
constexpr const char* kFileNames[kServers] = {"halvern", "threaded", "epoll"};

// The defaults hold for each flag that is not given. ParseArguments fills in the rest except
// binDir, which main derives from the program's own path.
struct Settings {
    int clients = 10;
    int seconds = 10;
    std::size_t size = 64;
    // Connect/disconnect cycles against Halvern, after the chat. 0 skips them, which the command
    // line cannot ask for but Table does.
    int cycles = 2000;
    int display = 80;
    bool table = false;
    int rounds = 3;
    bool clientsGiven = false;           // --table for this number of clients only
    std::string perfStat;                // events to count per line
    std::vector<std::string> perf;       // a perf command to attach
    std::string binDir;
};

// What one server gave in one run. The defaults describe a server that never ran: `intact` starts
// false, so a run that ends early counts as failed. `failure` can also be set after `ran`, by the
// cycles or by Halvern ending.
struct Figures {
    bool ran = false;
    std::string failure;
    double messagesPerSecond = 0, deliveriesPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0;  // milliseconds
    double cpuPerMessage = 0;              // microseconds of the server's CPU
    long peakRssKiB = 0;
    double fewest = 0, most = 0;           // texts of the slowest and the fastest client, per second
    // Growth is the resident memory after minus before, so it is negative when the server gives
    // memory back.
    double growthPerMessage = 0;           // bytes
    double growthPerCycle = 0;             // bytes
    double cyclesPerSecond = 0;
    std::vector<std::pair<std::string, double>> perLine;  // perf counts per line
    std::string integrity;
    bool intact = false;
};

// Polls the port every 10 ms until it is in the wanted state. With `listening` false it waits for
// the port to be released. The state is tested before the deadline, so even a short timeout gets
// one look.
bool WaitListening(bool listening, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (platform::testing::IsListening(chat::SERVER_PORT) != listening) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// `perf` attached to a server while its clients chat; it writes its
// results when interrupted, as after a Ctrl+C.
class Perf {
public:
    // Wraps the caller's words into a full command: {"stat", "-x,", "-e", EVENTS} becomes
    // /usr/bin/perf stat -x, -e EVENTS -p PID -o FILE.
    Perf(std::vector<std::string> argv, int pid, const std::string& output) {
        argv.insert(argv.begin(), "/usr/bin/perf");
        argv.insert(argv.end(), {"-p", std::to_string(pid), "-o", output});
        child_ = ChildProcess::Start(argv);
        std::this_thread::sleep_for(300ms);  // attached before the first line
    }
    void Stop() {
        if (!child_) return;
        ::kill(child_->pid(), SIGINT);
        // Waiting for perf to end lets it finish its output, which Measure reads soon after for
        // the counts.
        child_->Wait(30s);
    }

private:
    std::unique_ptr<ChildProcess> child_;
};

// The counts of a `perf stat -x,` file, per line.
std::vector<std::pair<std::string, double>> CountsPerLine(const std::string& path, double lines) {
    std::vector<std::pair<std::string, double>> counts;
    std::ifstream in(path);
    std::string row;
    while (std::getline(in, row)) {
        // perf starts its output file with a comment line and an empty one.
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(row);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        // The event's name is the third field, after the count and its unit, so a shorter row has
        // nothing to report.
        if (fields.size() < 3) continue;
        char* end = nullptr;
        double value = std::strtod(fields[0].c_str(), &end);
        // An event that perf could not count has text such as "<not counted>" in place of a
        // number. strtod then consumes nothing and the count becomes -1. Otherwise 1200000
        // instructions over 60000 lines give 20 per line.
        counts.emplace_back(fields[2], end != fields[0].c_str() && lines > 0 ? value / lines : -1);
    }
    return counts;
}

// Closed-loop chat against the server process `pid`, with its CPU time and memory.
void Measure(const Settings& settings, Server server, int pid, Figures& figures) {
    // The clients register with Halvern only. Leave gets the same value at the end, so that
    // joining and leaving match.
    const bool registers = server == kHalvern;
    ClosedLoop::Options options;
    options.clients = settings.clients;
    options.registers = registers;
    options.sizes = {settings.size};
    ClosedLoop loop(options);
    std::string error;
    // Nothing has been measured yet, so the figures keep their defaults beside the reason.
    if (!loop.Join(error)) {
        figures.failure = error;
        return;
    }
    const std::string name = kFileNames[server];
    const std::string statFile = settings.binDir + "/perf-stat-" + name + ".csv";
    std::unique_ptr<Perf> stat, perf;
    // perf is attached once all clients have joined, so the cost of connecting stays out of its
    // counts.
    if (!settings.perfStat.empty()) stat = std::make_unique<Perf>(std::vector<std::string>{"stat", "-x,", "-e", settings.perfStat}, pid, statFile);
    if (!settings.perf.empty()) perf = std::make_unique<Perf>(settings.perf, pid, settings.binDir + "/perf-" + name + ".out");
    // Read after perf has attached and directly before the chat. The constructors above sleep 300
    // ms each, and that time must not fall between the two readings.
    ProcessFigures before = ReadProcessFigures(pid);
    bool ran = loop.Run(std::chrono::seconds(settings.seconds), nullptr, error);
    ProcessFigures after = ReadProcessFigures(pid);
    // perf stops before the clients leave, so their departure is not counted. The statistics file
    // must be complete before CountsPerLine opens it below.
    if (stat) stat->Stop();
    if (perf) perf->Stop();
    // The clients leave even when the run failed; the error is looked at afterwards.
    loop.Leave(registers);
    if (!ran) {
        figures.failure = error;
        return;
    }
    figures.ran = true;
    double messages = static_cast<double>(loop.Sent());
    figures.messagesPerSecond = messages / loop.Seconds();
    // Each text goes to every client, its sender included: 5000 messages per second among 10
    // clients are 50000 deliveries.
    figures.deliveriesPerSecond = figures.messagesPerSecond * settings.clients;
    auto& trips = loop.RoundTrips();
    // The round trips are kept in microseconds, and the figures are milliseconds.
    figures.p50 = trips.Percentile(0.50) / 1000;
    figures.p90 = trips.Percentile(0.90) / 1000;
    figures.p99 = trips.Percentile(0.99) / 1000;
    figures.max = trips.Max() / 1000;
    auto sentBy = loop.SentBy();
    // One entry per client. Dereferencing the smallest and largest needs at least one, which
    // ParseArguments ensures by refusing 0 clients. A wide gap between the two shows that the
    // server favours some clients.
    figures.fewest = static_cast<double>(*std::min_element(sentBy.begin(), sentBy.end())) / loop.Seconds();
    figures.most = static_cast<double>(*std::max_element(sentBy.begin(), sentBy.end())) / loop.Seconds();
    // CPU seconds to microseconds per text: 2 s over 100000 texts are 20.
    figures.cpuPerMessage = (after.cpuSeconds - before.cpuSeconds) * 1e6 / messages;
    figures.peakRssKiB = after.peakRssKiB;
    // KiB to bytes per text: 1000 KiB over 100000 texts are 10.24.
    figures.growthPerMessage = static_cast<double>(after.rssKiB - before.rssKiB) * 1024 / messages;
    if (stat) figures.perLine = CountsPerLine(statFile, messages);
    chatload::Integrity integrity = loop.Check();
    std::ostringstream text;
    text << integrity;
    figures.integrity = text.str();
    // Only a run that got this far can be intact; the early returns above leave it false.
    figures.intact = integrity.Ok();
}

// One connection that comes and goes without a word: the server sees its end
// and closes its side, which ends the cycle.
bool Cycle() {
    auto socket = LoadSocket::Connect(chat::SERVER_PORT);
    if (!socket) return false;
    // Ends the sending side alone, so this side can still see the server close its own.
    socket->ShutdownSend();
    std::string ignored;
    // Waits up to 5 s in steps of 100 ms. Bytes received and timeouts both lead to another try;
    // only the server's close completes the cycle.
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;)
        if (socket->Receive(ignored, 100ms) == LoadSocket::Read::Closed) return true;
    return false;
}

// Memory per connect/disconnect cycle, after a warm-up that lets the
// allocator reach its working size.
void MeasureCycles(const Settings& settings, int pid, Figures& figures) {
    // The warm-up is a quarter of the cycles, 500 for the default 2000, and none for fewer than 4.
    // It is left out of both the memory and the time.
    for (int i = 0; i < settings.cycles / 4; ++i)
        if (!Cycle()) {
            // `ran` stays true and the chat's figures are kept, but the failure makes Report
            // return 1.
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
    // With 2000 cycles, growth of 100 KiB gives 51.2 bytes per cycle.
    figures.growthPerCycle = static_cast<double>(after.rssKiB - before.rssKiB) * 1024 / settings.cycles;
    figures.cyclesPerSecond = settings.cycles / seconds;
}

// A bare relay: this program again, as a process of its own.
Figures BenchRelay(const Settings& settings, Server server, const std::string& self, const std::string& log) {
    // The flag is one that main answers before it parses anything else, so the child serves and
    // never benchmarks. Being a separate process, it has CPU time and memory that can be read
    // apart from the clients'.
    Figures figures;
    const char* flag = server == kThreaded ? "--threaded-relay" : "--bare-relay";
    auto relay = ChildProcess::Start({self, flag}, {}, log);
    // A started process is not yet a listening one, and the clients can only join once the port
    // answers.
    if (!relay || !WaitListening(true, 5s)) {
        figures.failure = std::string("the ") + kNames[server] + " did not start";
        return figures;
    }
    Measure(settings, server, relay->pid(), figures);
    relay->Stop();
    // The next server needs the same port, so the relay must have let go of it first.
    WaitListening(false, 5s);
    return figures;
}

// `exitCode` is written only once the server has started; otherwise the caller keeps the value it
// passed in.
Figures BenchHalvern(const Settings& settings, const std::string& log, int& exitCode) {
    Figures figures;
    std::string error;
    auto server = DisplayedServer::Start(chatload::HalvernWindow(settings.binDir, log, settings.display), error);
    if (!server) {
        figures.failure = error;
        return figures;
    }
    Measure(settings, kHalvern, server->pid(), figures);
    // The cycles come last and only after a complete chat, so their connections cannot disturb the
    // chat's figures.
    if (figures.ran && settings.cycles > 0) MeasureCycles(settings, server->pid(), figures);
    // Must be asked before Close, which ends the server. An early end replaces an earlier failure
    // message, since it is the likelier cause of it.
    if (!server->Running()) figures.failure = "Halvern ended during the run";
    exitCode = server->Close();
    return figures;
}

using Run = std::array<Figures, kServers>;

// Halvern, then the threaded relay, then the epoll relay.
Run BenchAll(const Settings& settings, const std::string& self, const std::string& log, int& exitCode) {
    Run run;
    for (int server = 0; server < kServers; ++server) {
        std::printf("%s ...\n", kNames[server]);
        // Without the flush, redirected output would not show which server is being measured until
        // later.
        std::fflush(stdout);
        run[server] = server == kHalvern ? BenchHalvern(settings, log, exitCode)
                                         : BenchRelay(settings, static_cast<Server>(server), self, log);
    }
    return run;
}

// A relay without a figure gives 0 instead of a division by zero. 9500 against 10000 gives 0.95.
double Ratio(double halvern, double relay) { return relay > 0 ? halvern / relay : 0; }

// Prints one figure for all servers; the member pointer picks it out of each Figures. Without
// ratios the two columns are filled with blanks, so the target text stays aligned.
void Row(const char* label, const Run& run, double Figures::*field, const char* target = "", bool ratio = true) {
    std::printf("%-30s", label);
    for (const Figures& f : run) std::printf(" %14.2f", f.*field);
    if (ratio)
        std::printf(" %9.2f %9.2f", Ratio(run[kHalvern].*field, run[kThreaded].*field),
                    Ratio(run[kHalvern].*field, run[kEpoll].*field));
    else
        std::printf(" %9s %9s", "", "");
    std::printf("  %s\n", target);
}

// The perf counts per line, a row per event.
void PerLineRows(const Run& run) {
    // Halvern's events set the rows. If it has none, the section is left out even when a relay has
    // counts.
    if (run[kHalvern].perLine.empty()) return;
    std::printf("\nperf counts per line\n");
    for (std::size_t event = 0; event < run[kHalvern].perLine.size(); ++event) {
        std::printf("%-30s", run[kHalvern].perLine[event].first.c_str());
        // A server with fewer events shows -1, the same mark as for an event perf could not count.
        for (const Figures& f : run) std::printf(" %14.2f", event < f.perLine.size() ? f.perLine[event].second : -1);
        std::printf("\n");
    }
}

// Prints the comparison and gives the exit status: 1 for a failed server or a broken delivery
// rule, 0 otherwise. A missed target is only printed and does not change the status.
int Report(const Settings& settings, const Run& run, int exitCode) {
    std::printf("\nrelay_bench: %d clients, %zu-byte chat texts, %d s per server, closed loop\n\n", settings.clients,
                settings.size, settings.seconds);
    std::printf("%-30s %14s %14s %14s %9s %9s\n", "", kNames[kHalvern], kNames[kThreaded], kNames[kEpoll],
                "/threaded", "/epoll");
    const std::string rateGoal = "target /threaded >= " + Format(kRateGoal),
                      p99Goal = "target /threaded <= " + Format(kP99Goal),
                      cpuGoal = "target /threaded <= " + Format(kCpuGoal);
    Row("messages/s", run, &Figures::messagesPerSecond, rateGoal.c_str());
    Row("deliveries/s", run, &Figures::deliveriesPerSecond);
    Row("messages/s, slowest client", run, &Figures::fewest);
    Row("messages/s, fastest client", run, &Figures::most);
    Row("latency p50 (ms)", run, &Figures::p50);
    Row("latency p90 (ms)", run, &Figures::p90);
    Row("latency p99 (ms)", run, &Figures::p99, p99Goal.c_str());
    Row("latency max (ms)", run, &Figures::max);
    Row("server CPU per message (us)", run, &Figures::cpuPerMessage, cpuGoal.c_str());
    // Written out here because Row takes members of type double and the peak is a long.
    std::printf("%-30s", "server peak RSS (KiB)");
    for (const Figures& f : run) std::printf(" %14ld", f.peakRssKiB);
    std::printf("\n");
    Row("RSS growth per message (B)", run, &Figures::growthPerMessage, "Halvern: target <= 1024", false);
    // Only Halvern goes through the cycles, so the relays' columns and the ratios stay blank.
    std::printf("%-30s %14.2f %14s %14s %9s %9s  target 0 (%d cycles, %.0f/s)\n", "RSS growth per cycle (B)",
                run[kHalvern].growthPerCycle, "", "", "", "", settings.cycles, run[kHalvern].cyclesPerSecond);
    PerLineRows(run);
    std::printf("\n");
    for (int server = 0; server < kServers; ++server)
        std::printf("integrity, %-15s %s\n", (std::string(kNames[server]) + ":").c_str(), run[server].integrity.c_str());
    std::printf("Halvern's exit status on close: %d\n", exitCode);

    bool failed = false;
    for (int server = 0; server < kServers; ++server) {
        if (!run[server].failure.empty()) {
            std::printf("FAILED (%s): %s\n", kNames[server], run[server].failure.c_str());
            failed = true;
        }
        // Catches a server whose texts were lost or disordered although it reported no failure.
        failed = failed || !run[server].intact;
    }
    // Targets are not judged on a failed run, whose figures may still be the zeros they started
    // with.
    if (failed) return 1;

    const Figures &halvern = run[kHalvern], &threaded = run[kThreaded];
    // The goals scale the threaded relay's figures from the same run: at 10000 texts per second
    // Halvern needs 9500, and at 20 µs per text it may use 22.
    bool throughput = halvern.messagesPerSecond >= kRateGoal * threaded.messagesPerSecond;
    bool cpu = halvern.cpuPerMessage <= kCpuGoal * threaded.cpuPerMessage;
    bool latency = halvern.p99 <= kP99Goal * threaded.p99;
    bool memory = halvern.growthPerMessage <= 1024;
    bool cycles = halvern.growthPerCycle <= 64;  // below what a page of noise gives over the run
    std::printf("\ntargets against the threaded relay: throughput %s, CPU per line %s, p99 latency %s; "
                "memory per message %s, memory per cycle %s\n",
                throughput ? "met" : "MISSED", cpu ? "met" : "MISSED", latency ? "met" : "MISSED",
                memory ? "met" : "MISSED", cycles ? "met" : "MISSED");
    return 0;
}

// Takes a copy, so sorting leaves the caller's rounds in order. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} gives 3. No values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// 12345 gives "12.3k".
std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fk", perSecond / 1000);
    return text;
}

// Below one millisecond the time is shown in whole microseconds: 0.25 gives "250 µs" and 1.5 gives
// "1.50 ms".
std::string Time(double ms) {
    char text[32];
    if (ms < 1)
        std::snprintf(text, sizeof text, "%.0f µs", ms * 1000);
    else
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

// Rounds of the three servers for 2, 5 and 10 clients; the medians as tables.
int Table(Settings settings, const std::string& self, const std::string& log) {
    struct Medians {
        double rate = 0, p50 = 0, p99 = 0, cpu = 0;
        std::vector<std::pair<std::string, double>> perLine;
    };
    // Inside Table this type hides the function Row.
    struct Row {
        int clients;
        Medians of[kServers];
    };
    std::vector<Row> rows;
    // The tables have no column for the cycles, so they are skipped. `settings` is Table's own
    // copy, and the changes here and below do not reach main.
    settings.cycles = 0;
    bool intact = true;
    const std::vector<int> counts = settings.clientsGiven ? std::vector<int>{settings.clients} : std::vector<int>{2, 5, 10};
    for (int clients : counts) {
        settings.clients = clients;
        // One value per successful round, for each server. The lists start empty for every number
        // of clients.
        std::vector<double> rate[kServers], p50[kServers], p99[kServers], cpu[kServers];
        std::vector<std::vector<double>> perLine[kServers];
        // Event names by position. The servers are measured with the same event list, so position
        // e means the same event for each of them.
        std::vector<std::string> events;
        for (int round = 1; round <= settings.rounds; ++round) {
            std::printf("%d clients, round %d of %d: ", clients, round, settings.rounds);
            std::fflush(stdout);
            int exitCode = -1;
            Run run = BenchAll(settings, self, log, exitCode);
            for (int server = 0; server < kServers; ++server) {
                const Figures& f = run[server];
                // A failed server adds nothing to its medians, while the others still count for
                // this round. One failure is enough for exit status 1 at the end.
                if (!f.failure.empty() || !f.intact) {
                    std::printf("FAILED (%s): %s %s\n", kNames[server], f.failure.c_str(), f.integrity.c_str());
                    intact = false;
                    continue;
                }
                std::printf("  %-15s %7.1fk lines/s, p99 %s, %.0f µs CPU per line\n", kNames[server],
                            f.messagesPerSecond / 1000, Time(f.p99).c_str(), f.cpuPerMessage);
                rate[server].push_back(f.messagesPerSecond);
                p50[server].push_back(f.p50);
                p99[server].push_back(f.p99);
                cpu[server].push_back(f.cpuPerMessage);
                // Makes one list per event; in later rounds the lists already there keep their
                // values.
                perLine[server].resize(f.perLine.size());
                for (std::size_t e = 0; e < f.perLine.size(); ++e) {
                    perLine[server][e].push_back(f.perLine[e].second);
                    if (events.size() <= e) events.push_back(f.perLine[e].first);
                }
            }
            std::fflush(stdout);
        }
        Row row{clients, {}};
        for (int server = 0; server < kServers; ++server) {
            Medians& m = row.of[server];
            // A server that failed in every round has empty lists, so its medians and the ratios
            // against it come out as 0.
            m.rate = Median(rate[server]);
            m.p50 = Median(p50[server]);
            m.p99 = Median(p99[server]);
            m.cpu = Median(cpu[server]);
            for (std::size_t e = 0; e < perLine[server].size() && e < events.size(); ++e)
                m.perLine.emplace_back(events[e], Median(perLine[server][e]));
        }
        rows.push_back(row);
    }

    std::printf("\nMedians of %d rounds of %d s, %zu-byte lines, closed loop; the ratios are Halvern's:\n\n",
                settings.rounds, settings.seconds, settings.size);
    std::printf("| clients | server | lines per second | p50 | p99 | server CPU per line |\n|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        for (int server = 0; server < kServers; ++server) {
            const Medians& m = r.of[server];
            std::printf("| %d | %s | %s | %s | %s | %.0f µs |\n", r.clients, kNames[server], Rate(m.rate).c_str(),
                        Time(m.p50).c_str(), Time(m.p99).c_str(), m.cpu);
        }
        const Medians& h = r.of[kHalvern];
        // Both rows divide Halvern's median by the relay's. Above 1x is better for the rate but
        // worse for latency and CPU.
        for (Server against : {kThreaded, kEpoll}) {
            const Medians& m = r.of[against];
            std::printf("| %d | Halvern / %s | %.2fx | %.2fx | %.2fx | %.2fx |\n", r.clients, kNames[against],
                        Ratio(h.rate, m.rate), Ratio(h.p50, m.p50), Ratio(h.p99, m.p99), Ratio(h.cpu, m.cpu));
        }
    }
    // There is always a last row, because `counts` holds at least one number of clients.
    if (!rows.back().of[kHalvern].perLine.empty()) {
        std::printf("\nperf counts per line (medians):\n\n| clients | event |");
        for (const char* name : kNames) std::printf(" %s |", name);
        std::printf("\n|---|---|---|---|---|\n");
        for (const Row& r : rows)
            for (std::size_t e = 0; e < r.of[kHalvern].perLine.size(); ++e) {
                std::printf("| %d | %s |", r.clients, r.of[kHalvern].perLine[e].first.c_str());
                for (const Medians& m : r.of)
                    std::printf(" %.2f |", e < m.perLine.size() ? m.perLine[e].second : -1);
                std::printf("\n");
            }
    }
    // The goal is judged on the last row alone: 10 clients, or the number given with --clients.
    const Row& last = rows.back();
    const Medians &h = last.of[kHalvern], &t = last.of[kThreaded];
    std::printf("\ngoal at %d clients against the threaded relay: throughput >= %.2fx %s, CPU per line <= %.1fx %s, "
                "p99 <= %.1fx %s; every line whole, once and in order: %s\n",
                last.clients, kRateGoal, Ratio(h.rate, t.rate) >= kRateGoal ? "met" : "MISSED", kCpuGoal,
                Ratio(h.cpu, t.cpu) <= kCpuGoal ? "met" : "MISSED", kP99Goal,
                Ratio(h.p99, t.p99) <= kP99Goal ? "met" : "MISSED", intact ? "yes" : "NO");
    // As in Report, a missed goal is printed without changing the exit status.
    return intact ? 0 : 1;
}

// Reads flags in pairs with their values, --table being the only one that stands alone. False
// means that main prints the usage; `settings` may then be partly filled.
bool ParseArguments(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--table") {
            settings.table = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string text = argv[++i];
        if (flag == "--perf-stat") {
            // Kept as one word, since perf takes its events as a single comma-separated argument.
            settings.perfStat = text;
            continue;
        }
        if (flag == "--perf") {
            // Splits at white space only, without regard to quotes: 'record -g -e cpu-clock'
            // becomes four arguments.
            std::istringstream words(text);
            for (std::string word; words >> word;) settings.perf.push_back(word);
            continue;
        }
        int value = std::atoi(text.c_str());
        // atoi gives 0 for text that is no number, so this refuses it along with zero and negative
        // values.
        if (value <= 0) return false;
        // A value out of range fails its condition and falls through to the final else, so
        // --clients 11 is refused like an unknown flag. The comma keeps both assignments in one
        // statement of the chain.
        if (flag == "--clients" && value <= 10)
            settings.clients = value, settings.clientsGiven = true;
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
    // The form in which BenchRelay starts this program. It counts only as the sole argument, and
    // it comes first so that the child does none of the benchmark's set-up.
    if (argc == 2 && (std::string(argv[1]) == "--bare-relay" || std::string(argv[1]) == "--threaded-relay")) {
        // The handler does no more than set the atomic flag; the relay's own loop does the
        // closing, and main then returns normally.
        std::signal(SIGTERM, [](int) { stopRelay = true; });
        bool threaded = std::string(argv[1]) == "--threaded-relay";
        bool served = threaded ? bench::RunThreadedRelay(chat::SERVER_PORT, stopRelay)
                               : bench::RunBareRelay(chat::SERVER_PORT, stopRelay);
        return served ? 0 : 1;
    }
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: relay_bench [--clients 1..10] [--seconds S] [--size %zu..%zu] [--cycles N] "
                     "[--display N] [perf options]\n"
                     "       relay_bench --table [--rounds R] [--clients N] [--seconds S] [--size BYTES] "
                     "[--display N] [perf options]\n"
                     "  Halvern, then a threaded and an epoll bare relay, in one run, closed loop on\n"
                     "  127.0.0.1:5000 (use a private network namespace:\n"
                     "  unshare -n sh -c 'ip link set lo up; relay_bench ...').\n"
                     "  --table: R rounds (3) for 2, 5 and 10 clients (or N), medians as Markdown tables;\n"
                     "  use rounds of at least 5 s.\n"
                     "  --perf-stat EVENTS: perf stat's counts of the events per line, for each server.\n"
                     "  --perf 'ARGS': perf ARGS -p PID -o perf-SERVER.out beside this program, for each server.\n",
                     chatload::NormalText::kMinSize, chatload::NormalText::kMaxSize);
        return 2;
    }
    // The link names the running binary whatever the working directory or argv[0], so the relays
    // are started from the same program. Its directory is also where Halvern is looked for and
    // where the logs and perf files go.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    settings.binDir = std::filesystem::path(self).parent_path().string();
    std::string log = settings.binDir + "/relay_bench.log";
    // Removed once, before the first server, because the servers of a run share this log. A log
    // that does not exist is no error.
    std::filesystem::remove(log);
    // With another server on the port, the benchmark's own could not listen there, and the clients
    // would measure the wrong one.
    if (platform::testing::IsListening(chat::SERVER_PORT)) {
        std::fprintf(stderr, "relay_bench: port %u is taken; run it where nothing else listens there\n",
                     chat::SERVER_PORT);
        return 1;
    }

    if (settings.table) return Table(settings, self, log);

    // Stays -1 if Halvern does not start, and Report then prints it as the exit status.
    int exitCode = -1;
    Run run = BenchAll(settings, self, log, exitCode);
    return Report(settings, run, exitCode);
}
