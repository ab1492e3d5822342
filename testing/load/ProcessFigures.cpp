/*
 * Reads the figures of a process from /proc, its own CPU time from getrusage, and listening ports
 * from the kernel's TCP tables. Each call reads afresh and keeps nothing. A process that is gone
 * gives the default figures, with alive false.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/load/LoadTesting.h"

namespace platform::testing {

ProcessFigures ReadProcessFigures(int pid) {
    ProcessFigures figures;
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return figures;
    // The fields after the command, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    fields >> state;
    // A zombie still has its stat entry until it is reaped, so the state decides, not the file.
    figures.alive = state != "Z" && state != "X";
    std::string skip;
    // The state was field 3; skipping fields 4 to 13 leaves user time (14) and system time (15)
    // next. Both are in clock ticks: at 100 a second, 250 ticks are 2.5 s.
    for (int field = 4; field < 14; ++field) fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    figures.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::ifstream status(base + "/status");
    while (std::getline(status, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "VmRSS:") words >> figures.rssKiB;
        if (key == "VmHWM:") words >> figures.peakRssKiB;
        if (key == "Threads:") words >> figures.threads;
    }
    return figures;
}

double OwnCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool IsListening(unsigned short port) {
    // Local address "00000000:1388" and state 0A (listening), in hexadecimal.
    char local[8];
    // Port 5000 becomes ":1388". The colon and four padded digits make the suffix match the whole
    // port, whatever the local address.
    std::snprintf(local, sizeof local, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string slot, localAddress, remoteAddress, state;
            words >> slot >> localAddress >> remoteAddress >> state;
            if (localAddress.ends_with(local) && state == "0A") return true;
        }
    }
    return false;
}

}  // namespace platform::testing
