// transcript_bench: the client's memory while it receives a flood of chat
// lines.
//
//   build/bin/transcript_bench [--lines N] [--size BYTES] [--links] [--find] [--mentions]
//
// The client runs in this process, its form on Qt's offscreen platform as the
// in-process tests drive it, and logs in to a server that this program plays
// on 127.0.0.1:5000 (so run it in a network namespace of its own). A thread
// sends N (1,000,000) chat texts of BYTES (64) bytes each, as fast as the
// client takes them. At 10k, 30k, 100k, 300k and 1M lines (those up to N) it
// waits until the client has shown every line so far, then prints the
// process's resident memory (VmRSS), what the transcript holds (and whether
// its run of lines is whole) and what its widget holds. The texts hold no
// colon: no line is another user's, so the desktop is told of none. With
// --links each holds an address ("www.example.ru/N"). Between checkpoints it
// also prints the process's CPU time per line received. With --find it then
// times the find bar over the transcript as it stands: a pattern in every
// line, one in a single line, and one in none (the search, the highlights,
// the count).
//
// --mentions: the client logs in as "Саша" and every text is a line of
// "Петя" with a word that starts like the name ("Сашкин"), so each line is
// checked for a mention down to the dictionary's stems (and none is one).
// At the end it prints what that check alone costs per line, timed over
// the same texts with the same dictionaries.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/tcpclient.h"
#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"
#include "spelling/MentionFinder.h"
#include "spelling/Speller.h"
#include "testing/inprocess/Testing.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::Listener;
using platform::testing::Peer;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

QPlainTextEdit* Screen(const char* name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget); memo && memo->objectName() == QLatin1String(name))
            return memo;
    return nullptr;
}

bool withLinks = false;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <class W>
W* Named(const char* name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* w = qobject_cast<W*>(widget); w && w->objectName() == QLatin1String(name)) return w;
    return nullptr;
}

// Each pattern typed into the find bar and Enter pressed, five times: the
// median time of the search with its highlights and count.
std::string Text(long n, std::size_t size);

void TimeFind(long lines, std::size_t size) {
    auto* box = Named<QLineEdit>("FindText");
    auto* count = Named<QLabel>("FindCount");
    if (box == nullptr || count == nullptr) {
        std::fprintf(stderr, "transcript_bench: no find bar\n");
        return;
    }
    const std::string one = Text(lines / 2, size).substr(0, 12);
    std::printf("\n| find in %d lines | matches | ms per search (median of 5) | of it the main thread's CPU |\n"
                "|---|---|---|---|\n",
                Form1->Memo1->Lines()->Count());
    for (const std::string& pattern : {std::string("LINE"), one, std::string("ёлка")}) {
        std::vector<double> times, cpu;
        for (int i = 0; i < 5; ++i) {
            box->setText(QString());
            QMetaObject::invokeMethod(box, "returnPressed");
            box->setText(QString::fromUtf8(pattern.c_str()));
            const double cpuStart = ThreadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(box, "returnPressed");
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back((ThreadCpuSeconds() - cpuStart) * 1e3);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("| \"%s\" | %s | %.1f | %.1f |\n", pattern.c_str(), count->text().toUtf8().constData(), times[2],
                    cpu[2]);
    }
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// With --mentions, the sender of every line and a word like the user's name.
std::string Sender;
const std::string kNearName = cp1251::Literal(" Сашкин отчёт ");

// Line `n` of the flood: its number (and an address), padded to `size` bytes.
std::string Text(long n, std::size_t size) {
    std::string text = Sender + "line " + std::to_string(n) + (Sender.empty() ? " " : kNearName);
    if (withLinks) text += "www.example.ru/" + std::to_string(n) + " ";
    text.resize(std::max(size, text.size()), 'x');
    return text;
}

// Of the run of lines the transcript holds, from its first numbered line to
// its last, how many are not there or not whole.
long Missing(const std::string& transcript, std::size_t size) {
    long first = -1, last = -1, whole = 0;
    for (std::size_t begin = 0; begin < transcript.size();) {
        std::size_t end = transcript.find("\r\n", begin);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(begin, end - begin);
        begin = end + 2;
        if (!line.starts_with(Sender + "line ")) continue;
        const long n = std::atol(line.c_str() + Sender.size() + 5);
        if (first < 0) first = n;
        last = std::max(last, n);
        if (line == Text(n, size)) ++whole;
    }
    return first < 0 ? 0 : last - first + 1 - whole;
}

}  // namespace

int main(int argc, char** argv) {
    long total = 1'000'000;
    std::size_t size = 64;
    bool find = false;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--lines") == 0 && valued) total = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--size") == 0 && valued) size = static_cast<std::size_t>(std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "--links") == 0) withLinks = true;
        else if (std::strcmp(argv[i], "--find") == 0) find = true;
        else if (std::strcmp(argv[i], "--mentions") == 0) Sender = cp1251::Literal("Петя:");
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);

    vcl::Application->Initialize();
    win::WSADATA data;
    if (win::WSAStartup(win::MAKEWORD(1, 1), &data) != 0) return 1;
    vcl::Application->CreateForm(Form1);
    auto listener = Listener::Listen(chat::SERVER_PORT);
    if (listener == nullptr) {
        std::fprintf(stderr, "transcript_bench: port %u is taken\n", chat::SERVER_PORT);
        return 1;
    }
    if (!Sender.empty()) Form1->Edit2->SetText(cp1251::Literal("Саша"));
    Form1->Button1->Click();
    std::unique_ptr<Peer> server = listener->Accept();
    if (server == nullptr || server->ReceiveOnce().empty()) {
        std::fprintf(stderr, "transcript_bench: the client did not log in\n");
        return 1;
    }
    // The flood starts once the dictionaries are in (0.2 s; the client loads
    // them from the login on), so that every line meets them.
    if (!Sender.empty()) platform::testing::Pump(2s);

    std::vector<long> checkpoints;
    for (long at : {10'000L, 30'000L, 100'000L, 300'000L, 1'000'000L})
        if (at < total) checkpoints.push_back(at);
    checkpoints.push_back(total);

    // Each checkpoint's lines, then a user-list entry that marks it; the
    // feeder waits until it has been measured.
    std::atomic<int> measured = 0;
    std::atomic<bool> failed = false;
    std::thread feeder([&] {
        long next = 0;
        for (std::size_t c = 0; c < checkpoints.size() && !failed; ++c) {
            std::string batch;
            while (next < checkpoints[c]) {
                batch += std::string(chat::kChatTag) + Text(next++, size);
                if (batch.size() >= 64 * 1024 || next == checkpoints[c]) {
                    if (next == checkpoints[c]) batch += std::string(chat::kRegisterTag) + "1 mark";
                    if (!server->Send(batch)) {
                        failed = true;
                        return;
                    }
                    batch.clear();
                }
            }
            measured.wait(static_cast<int>(c));
        }
    });

    std::printf("| lines received | resident memory | transcript lines | of them missing or cut | widget lines | "
                "undo steps | seconds | CPU per line |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    long counted = 0;
    int status = 0;
    for (std::size_t c = 0; c < checkpoints.size(); ++c) {
        const bool shown = platform::testing::WaitUntil(
            [&] { return failed || Form1->ListBox1->Items()->Count() > static_cast<int>(c); }, 600s);
        if (!shown || failed) {
            std::fprintf(stderr, "transcript_bench: the client did not take line %ld\n", checkpoints[c]);
            status = 1;
            break;
        }
        platform::testing::Pump(300ms);  // the screen's last refresh
        QPlainTextEdit* screen = Screen("Memo1");
        const std::string last = Form1->Memo1->Lines()->Get(Form1->Memo1->Lines()->Count() - 1);
        if (last != Text(checkpoints[c] - 1, size)) {
            std::fprintf(stderr, "transcript_bench: the last line shown is \"%s\"\n", last.c_str());
            status = 1;
        }
        const double cpuNow = CpuSeconds();
        const double perLine = (cpuNow - cpu) / static_cast<double>(checkpoints[c] - counted) * 1e6;
        cpu = cpuNow;
        counted = checkpoints[c];
        std::printf("| %ld | %.1f MiB | %d | %ld | %d | %d | %.1f | %.0f µs |\n", checkpoints[c], ResidentKiB() / 1024.0,
                    Form1->Memo1->Lines()->Count(), Missing(Form1->Memo1->Lines()->GetText(), size),
                    screen ? screen->document()->blockCount() : -1,
                    screen ? screen->document()->availableUndoSteps() : -1,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), perLine);
        std::fflush(stdout);
        measured = static_cast<int>(c) + 1;
        measured.notify_one();
    }
    if (find && status == 0) TimeFind(total, size);
    if (!Sender.empty()) {
        spelling::Speller speller;
        std::atomic<bool> ready = false;
        speller.Load(spelling::DictionaryFolder(), [&] { ready = true; });
        platform::testing::WaitUntil([&] { return ready.load(); }, 30s);
        spelling::MentionFinder finder(cp1251::Literal("Саша"),
                                       [&](std::string_view word) { return speller.Stems(word); });
        const long lines = std::min(total, 100'000L);
        long found = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (long n = 0; n < lines; ++n) found += finder.Mentions(Text(n, size).substr(Sender.size()));
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        std::printf("\nmention check alone: %.2f us per line over %ld lines (%ld mentions)\n", us / lines, lines, found);
    }
    failed = true;
    measured = static_cast<int>(checkpoints.size());
    measured.notify_one();
    feeder.join();
    server->Close();
    Form1->Close();
    vcl::Application->DestroyForms();
    return status;
}
