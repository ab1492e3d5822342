// The server's announcement as another program on the network sees it
// (avahi-browse), against the real daemon that with_avahi.sh starts in a
// namespace of the test's own.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../server/ServerFixture.h"

using namespace server_test;
using namespace std::chrono_literals;
using platform::testing::Pump;

namespace {

// Runs the server and reads its announcement back through the avahi-browse command, so the checks
// cover what reaches the network and not the server's own state. Browse turns each resolved output
// line into one Announced. BrowseUntil repeats that until a predicate holds or time runs out, and
// returns the last view either way, so the assertions after it decide whether the wait succeeded.
// Daemon stops and starts the avahi daemon for the last test and needs AVAHI_DAEMON_CONFIG; each
// stop there is paired with a start.
struct Announced {
    std::string name;  // UTF-8
    std::string address;
    int port = 0;
    std::vector<std::string> txt;
};

// avahi-browse -p escapes a byte as \DDD (decimal) and a punctuation mark as \C.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound leaves room for three digits after the backslash: \226\128\148 becomes the
        // three UTF-8 bytes of the dash in kName. The cast matters because isdigit is undefined
        // for a negative char.
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3)));
            i += 3;
        } else if (field[i] == '\\' && i + 1 < field.size()) {
            // Takes the character after the backslash literally, so an escaped backslash yields
            // one and does not start another escape.
            out += field[++i];
        } else {
            out += field[i];
        }
    }
    return out;
}

// Empty fields are kept, so "a;;b" gives three fields. Browse relies on this, because it picks its
// values by position.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t end; (end = line.find(separator, at)) != std::string::npos; at = end + 1)
        fields.push_back(line.substr(at, end - at));
    fields.push_back(line.substr(at));
    return fields;
}

// The resolved _halvern._tcp services that the network shows now.
std::vector<Announced> Browse() {
    std::vector<Announced> found;
    // -r resolves each service, which is what yields address, port and txt; -p gives the form
    // split below; -t ends the command after the current entries, without which the reading loop
    // would not finish.
    FILE* browse = popen("avahi-browse -rpt _halvern._tcp 2>/dev/null", "r");
    if (browse == nullptr) return found;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, browse)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // =;interface;protocol;name;type;domain;host;address;port;"txt" "txt"
        std::vector<std::string> f = Split(line, ';');
        // Only lines that begin with "=" carry resolved data. The size test comes first and covers
        // the indexing up to f[9].
        if (f.size() < 10 || f[0] != "=") continue;
        Announced service{Unescape(f[3]), f[7], std::stoi(f[8]), {}};
        // Strips the quotes around each entry: "users=0" is 9 characters with them, and substr(1,
        // 7) leaves users=0. The size test drops an empty piece, as from a service without txt.
        for (const std::string& quoted : Split(f[9], ' '))
            if (quoted.size() >= 2) service.txt.push_back(quoted.substr(1, quoted.size() - 2));
        found.push_back(service);
    }
    pclose(browse);
    return found;
}

bool Has(const std::vector<std::string>& txt, const std::string& entry) {
    return std::find(txt.begin(), txt.end(), entry) != txt.end();
}

// Browses until `done` accepts what is shown, at most `timeout`; the last view.
std::vector<Announced> BrowseUntil(const std::function<bool(const std::vector<Announced>&)>& done,
                                   std::chrono::seconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<Announced> shown = Browse();
        // The deadline is tested only after a look, so there is at least one view to return, and
        // the wait can overrun by the length of one Browse.
        if (done(shown) || std::chrono::steady_clock::now() >= deadline) return shown;
        Pump(200ms);
    }
}

std::string HostName() {
    char host[256] = {};
    // Passing one byte less than the buffer keeps the last zero in place, since a name that gets
    // cut need not be terminated.
    gethostname(host, sizeof host - 1);
    std::string name(host);
    // A host called vm.lan gives vm; without a dot, find returns npos and substr keeps the whole
    // name.
    return name.substr(0, name.find('.'));
}

const std::string kName = "Halvern — " + HostName();

bool DaemonRuns() { return std::system("avahi-daemon -c") == 0; }

void Daemon(bool on) {
    const std::string config = std::getenv("AVAHI_DAEMON_CONFIG") ? std::getenv("AVAHI_DAEMON_CONFIG") : "";
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_FALSE(config.empty()) << "run through with_avahi.sh";
    if (on) {
        ASSERT_EQ(std::system(("avahi-daemon -D --no-rlimits -f " + config).c_str()), 0);
    } else {
        ASSERT_EQ(std::system("avahi-daemon -k"), 0);
        // The kill command does not wait for the daemon to end, so this polls up to 50 times 100
        // ms, about 5 s, before the check below.
        for (int i = 0; i < 50 && DaemonRuns(); ++i) Pump(100ms);
        ASSERT_FALSE(DaemonRuns());
    }
}

}  // namespace

using Announcer = Server;

TEST_F(Announcer, shows_port_and_users_while_listening_and_goes_with_the_window) {
    ASSERT_TRUE(BrowseUntil([](auto& shown) { return shown.empty(); }).empty()) << "announced before the start";
    ASSERT_TRUE(Start());

    auto one = [](const std::string& users) {
        // Copies users, because the returned predicate outlives the argument it was made from.
        return [users](const std::vector<Announced>& shown) { return shown.size() == 1 && Has(shown[0].txt, users); };
    };
    std::vector<Announced> shown = BrowseUntil(one("users=0"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, kName);
    EXPECT_EQ(shown[0].port, 5000);
    // The order of txt entries is not part of what is checked, so they are sorted to match the
    // alphabetical list below.
    std::sort(shown[0].txt.begin(), shown[0].txt.end());
    EXPECT_EQ(shown[0].txt, (std::vector<std::string>{"slots=10", "txtvers=1", "users=0"}));

    TwoUsers users = JoinAAndB();
    // The old users=0 may still be shown for a while after the joins, so this waits for the new
    // count and not merely for one service.
    shown = BrowseUntil(one("users=2"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Has(shown[0].txt, "users=2")) << "no user names, only their number";
    EXPECT_EQ(shown[0].txt.size(), 3u);

    vcl::Application->DestroyForms();
    EXPECT_TRUE(BrowseUntil([](auto& shown) { return shown.empty(); }).empty()) << "still announced after closing";
}

TEST_F(Announcer, takes_the_next_free_name_when_its_own_is_held) {
    // The shell prints its process id and exec then turns that same process into avahi-publish, so
    // the id read below is the publisher's. 2>&1 brings its status line through the pipe whichever
    // stream it uses.
    FILE* other =
        popen(("echo $$; exec avahi-publish -s '" + kName + "' _halvern._tcp 5000 users=7 2>&1").c_str(), "r");
    ASSERT_NE(other, nullptr);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, other), nullptr);
    const pid_t publisher = std::atoi(line);
    // Waiting for this line makes sure the name is held before the server starts and asks for it.
    ASSERT_NE(std::fgets(line, sizeof line, other), nullptr);  // "Established under name ..."

    ASSERT_TRUE(Start());
    std::vector<Announced> shown = BrowseUntil([](auto& shown) { return shown.size() == 2; });
    std::vector<std::string> names;
    for (const Announced& service : shown) names.push_back(service.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kName, kName + " #2"}));
    for (const Announced& service : shown) {
        if (service.name == kName + " #2") {
            EXPECT_TRUE(Has(service.txt, "users=0"));
        }
    }
    // The signal must come before pclose, which waits for a publisher that otherwise keeps
    // running.
    kill(publisher, SIGTERM);
    pclose(other);
}

TEST_F(Announcer, without_the_daemon_says_so_once_and_is_announced_when_it_returns) {
    Daemon(false);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Start());
    // Leaves time for a repeated message to appear; the exact comparison below would then fail.
    Pump(1500ms);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string(program_invocation_short_name) + ": not announced on the network: Daemon not running\n");

    Daemon(true);
    std::vector<Announced> shown = BrowseUntil([](auto& shown) { return shown.size() == 1; });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Has(shown[0].txt, "users=0"));

    // Gone again while the server runs (the reason is the library's), and
    // back with the users of the time.
    ::testing::internal::CaptureStderr();
    Daemon(false);
    // Joins while nothing can be announced, so the users=1 expected later shows that the count is
    // current and not the 0 announced before.
    auto a = Join("A", "RGSTR 1&A");
    Pump(500ms);
    const std::string again = ::testing::internal::GetCapturedStderr();
    const std::string line = std::string(program_invocation_short_name) + ": not announced on the network: ";
    EXPECT_EQ(again.substr(0, line.size()), line);
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
    Daemon(true);
    shown = BrowseUntil([](auto& shown) { return shown.size() == 1 && Has(shown[0].txt, "users=1"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Has(shown[0].txt, "users=1"));
}
