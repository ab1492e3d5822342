// Finding the chat server on the local network over DNS-SD (multicast DNS):
// the server announces itself, the client lists what it finds. It adds
// nothing to the chat connection itself: port 5000 and its bytes stay as
// they are, and peers that know nothing of it see nothing of it.
//
// Both sides talk to the system's Avahi daemon from a thread of their own,
// so the calling thread never waits on the daemon, not even to end that
// thread. Without a daemon nothing is announced or found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace discovery {

inline constexpr char kServiceType[] = "_halvern._tcp";

// One server as a client may offer it.
struct FoundServer {
    std::string address;  // dotted-decimal IPv4
    std::string name;     // instance name, UTF-8: no control or format characters, at most 63 characters
    int users = 0;        // people present, 0 up to the server's slots
    friend bool operator==(const FoundServer&, const FoundServer&) = default;
};

// Announces a server while it lives: type kServiceType on `port`, the
// instance name `namePrefix` + the host name (renamed "... #2" and so on when
// another host holds the name), and the TXT record txtvers=1, users=N,
// slots=`slots`. No user name is ever published.
//
// When the daemon is absent or goes away, one line goes to stderr
// ("<program>: not announced on the network: <reason>") and the server goes
// on; when the daemon comes back, the server is announced again.
class Announcer {
public:
    Announcer(std::string namePrefix, std::uint16_t port, int slots, int users);
    // Withdraws the announcement (on its thread, which ends with it).
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // The number of people present. Any thread; never waits. The record
    // follows at most once a second, the last value always.
    void SetUsers(int users);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;  // shared with its thread until that ends
};

// Lists the servers of kServiceType on the local network, resolved to their
// IPv4 address and TXT record. What arrives is taken as hostile: a record
// that is not IPv4, not on `port` or without a sound users=N (N of 0 up to
// `slots`) is left out, and names are cleaned (ReadResolved).
class Browser {
public:
    // `changed` runs on the browser's own thread after every change of
    // Servers(); it must not wait (post to the thread that reads instead).
    Browser(std::uint16_t port, int slots, std::function<void()> changed);
    // Stops browsing; `changed` does not run after it returns.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // What is found now, in the order found; any thread.
    std::vector<FoundServer> Servers() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;  // shared with its thread until that ends
};

}  // namespace discovery
