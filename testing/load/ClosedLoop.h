// Well-behaved clients on one thread: they join, then each sends a normal
// text and waits for its own copy to come back before it sends the next.
// Every client reads everything the whole time, and keeps what it received
// of everyone's texts for the integrity check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "testing/load/DeliveryLog.h"
#include "testing/load/Integrity.h"
#include "testing/load/Latencies.h"
#include "testing/load/LoadTesting.h"

namespace chatload {

class ClosedLoop {
public:
    struct Options {
        unsigned short port = 5000;
        int clients = 10;
        bool registers = true;  // the server answers a registration with its user list
        std::vector<std::size_t> sizes = {64};          // text sizes, taken in turn
        std::chrono::microseconds pause{0};             // from an own copy to the next text
        std::chrono::milliseconds patience{10000};      // longer for an own copy means a hang
    };

    explicit ClosedLoop(Options options);
    ~ClosedLoop();

    // Connects and registers the clients one after the other; then every
    // client is sure to receive every text. False with the reason if not.
    bool Join(std::string& error);
    // Chats for the time (or until `stop` is set), then waits until every
    // text has reached every client. False with the reason on a hang or a
    // lost connection.
    bool Run(std::chrono::milliseconds duration, const std::atomic<bool>* stop, std::string& error);
    // Ends the connections, with "DISCN " first if asked.
    void Leave(bool sayLeave);

    long Sent() const;
    std::vector<long> SentBy() const;  // per client
    double Seconds() const { return seconds_; }  // of the last Run
    Latencies& RoundTrips() { return roundTrips_; }
    Integrity Check() const;
    const DeliveryLog& Log(int client) const { return clients_[static_cast<std::size_t>(client)]->log; }

private:
    struct Client {
        std::unique_ptr<platform::testing::LoadSocket> socket;
        DeliveryLog log;
        long next = 0;  // number of the next text
        bool waiting = false;
        std::chrono::steady_clock::time_point sentAt, readyAt;
    };

    bool Send(int client, std::string& error);
    bool Read(int client, bool running, std::string& error);
    bool AllDelivered() const;

    Options options_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::unique_ptr<platform::testing::LoadPoller> poller_;
    Latencies roundTrips_;
    double seconds_ = 0;
};

}  // namespace chatload
