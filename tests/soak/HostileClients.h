// Everything a chat server gets from programs that are not well-behaved
// clients, each kind on a thread of its own until told to stop: random bytes,
// 64 KiB blobs, NUL bytes, messages one byte per send, registrations that
// never finish, floods of chat texts, forged names, readers that stop
// reading, resets in mid-message, bursts of more connections than there are
// slots, connect-and-close churn, long and deceiving names, floods of
// registrations, and tags inside chat texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/load/LoadTesting.h"

class HostileClients {
public:
    struct Figures {
        std::atomic<long> connections = 0;   // attempts of all kinds
        std::atomic<long> connectFailures = 0;
        std::atomic<long> garbageBytes = 0;  // random bytes and NULs sent
        std::atomic<long> blobs = 0;         // 64 KiB sends
        std::atomic<long> byteSends = 0;     // sends of one byte
        std::atomic<long> unfinished = 0;    // registrations left unfinished
        std::atomic<long> floodTexts = 0;
        std::atomic<long> forgeries = 0;
        std::atomic<long> stalls = 0, stallsDropped = 0;
        std::atomic<long> resets = 0;        // connections reset in mid-message
        std::atomic<long> burstAttempts = 0, refusals = 0;
        std::atomic<long> badRefusals = 0;   // refused without the whole notice, or left open
        std::atomic<long> closedUnrefused = 0;  // a burst's served connection that the server ended
        std::atomic<long> churnCycles = 0;
        std::atomic<long> badNames = 0, nameRefusals = 0;  // tried; refused with a notice
        std::atomic<long> badNamesLeftOpen = 0;             // not closed by the server in time
        std::atomic<long> floodRegistrations = 0;
        std::atomic<long> floodersClosed = 0;               // closed although they held a name
        std::atomic<long> taggedTexts = 0;                  // tags inside, or requests run together
    };

    HostileClients(unsigned short port, std::uint32_t seed) : port_(port), seed_(seed) {}
    ~HostileClients() { Stop(); }

    void Start();
    void Stop();  // tells every thread to end and waits for them
    const Figures& Counts() const { return figures_; }
    friend std::ostream& operator<<(std::ostream& out, const HostileClients& clients);

private:
    void Garbage(std::uint32_t seed);
    void OneByteAtATime();
    void Unfinished(std::uint32_t seed);
    void Flood();
    void Forger();
    void Stall();
    void ResetMidMessage(std::uint32_t seed);
    void Burst();
    void Churn(std::uint32_t seed);
    void BadNames(std::uint32_t seed);
    void RegistrationFlood();
    void Tagger();

    bool Stopping() const { return stop_; }
    std::unique_ptr<platform::testing::LoadSocket> Connect(int receiveBuffer = 0);

    unsigned short port_;
    std::uint32_t seed_;
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
    Figures figures_;
};
