#include "HostileClients.h"

#include <chrono>
#include <memory>
#include <random>

#include "protocol/ChatMessage.h"
#include "testing/load/LoadTesting.h"
#include "testing/load/NormalText.h"
#include "testing/load/Registration.h"

using platform::testing::LoadSocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kFull = chat::ChatText(chat::kServerFull);

// Reads and forgets whatever waits; false once the connection has ended.
bool Discard(LoadSocket& socket) {
    std::string ignored;
    return socket.ReceiveAvailable(ignored) != LoadSocket::Read::Closed;
}

// Registers and waits for the own user list; false if refused or gone.
bool Register(LoadSocket& socket, const std::string& name) {
    std::string stream;
    return chatload::Register(socket, name, stream);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace

std::unique_ptr<LoadSocket> HostileClients::Connect(int receiveBuffer) {
    ++figures_.connections;
    auto socket = LoadSocket::Connect(port_, 5s, receiveBuffer);
    if (!socket) ++figures_.connectFailures;
    return socket;
}

void HostileClients::Start() {
    std::uint32_t seed = seed_;
    auto start = [&](auto member, auto... args) { threads_.emplace_back(member, this, args...); };
    start(&HostileClients::Garbage, seed + 1);
    start(&HostileClients::Garbage, seed + 2);
    start(&HostileClients::OneByteAtATime);
    start(&HostileClients::Unfinished, seed + 3);
    start(&HostileClients::Flood);
    start(&HostileClients::Forger);
    start(&HostileClients::Stall);
    start(&HostileClients::ResetMidMessage, seed + 4);
    start(&HostileClients::Burst);
    start(&HostileClients::Churn, seed + 5);
    start(&HostileClients::BadNames, seed + 6);
    start(&HostileClients::RegistrationFlood);
    start(&HostileClients::Tagger);
}

void HostileClients::Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

// Random bytes, tags followed by random bytes, NULs and 64 KiB blobs.
void HostileClients::Garbage(std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::string prefixes[] = {"", "DATAG ", "RGSTR ", "DISCN ", "rgstr 1 ", "DATAG", "RGSTR 1 "};
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket) continue;
        for (int sends = 1 + static_cast<int>(random() % 5); sends > 0 && Discard(*socket); --sends) {
            std::string bytes;
            switch (random() % 4) {
                case 0: bytes = RandomBytes(random, 1 + random() % 4000); break;
                case 1:
                    bytes = prefixes[random() % std::size(prefixes)] + RandomBytes(random, random() % 200);
                    break;
                case 2: {
                    const std::string withNul[] = {std::string(3, '\0'), std::string("DATAG \0Load00:x", 15),
                                                   std::string("RGSTR 1 \0Ghost", 14), std::string("\0DISCN Load01", 13)};
                    bytes = withNul[random() % std::size(withNul)];
                    break;
                }
                default:
                    bytes = random() % 2 ? RandomBytes(random, 65536) : "DATAG " + std::string(65530, 'A');
                    ++figures_.blobs;
                    break;
            }
            if (!socket->SendAll(bytes, 2s)) break;
            figures_.garbageBytes += static_cast<long>(bytes.size());
        }
        if (random() % 2) socket->Reset();
    }
}

// A registration and a chat text, each byte its own send.
void HostileClients::OneByteAtATime() {
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket) continue;
        socket->NoDelay();
        std::string bytes = chat::Registration("Slow") + chat::ChatText("Slow:one byte at a time");
        for (char c : bytes) {
            if (Stopping() || socket->SendSome(std::string_view(&c, 1)) != 1 || !Discard(*socket)) break;
            ++figures_.byteSends;
            std::this_thread::sleep_for(2ms);
        }
    }
}

// Connections that begin a registration, or say nothing, and hold on.
void HostileClients::Unfinished(std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::string starts[] = {"", "R", "RGS", "RGSTR"};
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket || !socket->SendAll(starts[random() % std::size(starts)])) continue;
        ++figures_.unfinished;
        for (auto until = Clock::now() + 3s; Clock::now() < until && !Stopping() && Discard(*socket);)
            std::this_thread::sleep_for(20ms);
    }
}

// A registered client that sends chat texts as fast as it can, long ones
// (cut by the server) among them, in bursts.
void HostileClients::Flood() {
    const std::string longText = chat::ChatText("Flood:" + std::string(5000, 'f'));
    const std::string shortText = chat::ChatText("Flood:flood");
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket || !Register(*socket, "Flood")) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        for (int burst = 0; burst < 10 && !Stopping(); ++burst) {
            for (int i = 0; i < 100 && Discard(*socket); ++i) {
                if (!socket->SendAll(i % 4 ? shortText : longText, 2s)) break;
                ++figures_.floodTexts;
            }
            for (auto until = Clock::now() + 100ms; Clock::now() < until && Discard(*socket);)
                std::this_thread::sleep_for(5ms);
        }
    }
}

// Texts and departures under the names of the well-behaved clients, from a
// registered connection of another name and from an unregistered one.
void HostileClients::Forger() {
    for (long round = 0; !Stopping(); ++round) {
        auto socket = Connect();
        if (!socket) continue;
        bool registered = round % 2 == 0 && Register(*socket, "Mallory");
        for (int i = 0; i < 20 && !Stopping() && Discard(*socket); ++i) {
            int victim = i % 4;
            std::string forged = chatload::NormalText::Compose(victim, 90000000 + round * 20 + i, 80);
            if (!socket->SendAll(forged, 2s)) break;
            ++figures_.forgeries;
            std::this_thread::sleep_for(10ms);
        }
        if (registered) socket->SendAll(chat::ChatText("Mallory:my own text is fine"), 2s);
        // A departure under another's name ends only the sender's own connection.
        socket->SendAll(chat::Leave(chatload::NormalText::Name(static_cast<int>(round % 4))), 2s);
        ++figures_.forgeries;
        std::string rest;
        for (auto until = Clock::now() + 2s; Clock::now() < until;)
            if (socket->Receive(rest, 50ms) == LoadSocket::Read::Closed) break;
    }
}

// A registered client that stops reading: the server must drop it once it
// falls far behind, and go on serving the others.
void HostileClients::Stall() {
    while (!Stopping()) {
        auto socket = Connect(4096);
        if (!socket || !Register(*socket, "Stall")) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        ++figures_.stalls;
        for (auto until = Clock::now() + 20s; Clock::now() < until && !Stopping();) std::this_thread::sleep_for(20ms);
        // Dropped if its stream ends once what was sent before is read.
        std::string rest;
        for (auto until = Clock::now() + 2s; Clock::now() < until;) {
            rest.clear();
            if (socket->Receive(rest, 50ms) == LoadSocket::Read::Closed) {
                ++figures_.stallsDropped;
                break;
            }
        }
        socket->Reset();
    }
}

// Resets while a message is on its way, in either direction.
void HostileClients::ResetMidMessage(std::uint32_t seed) {
    std::mt19937 random(seed);
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket) continue;
        if (random() % 2 && Register(*socket, "Reset")) {
            // Half of a chat text, then the reset.
            std::string text = chat::ChatText("Reset:" + std::string(60000, 'r'));
            socket->SendSome(std::string_view(text).substr(0, 1 + random() % text.size()));
        } else {
            // A registration whose answer is still on its way back.
            socket->SendAll(chat::Registration("Reset"), 2s);
        }
        socket->Reset();
        ++figures_.resets;
        std::this_thread::sleep_for(20ms);
    }
}

// More connections at once than the table has slots, each on a thread of
// its own that reads from the moment it is connected: a served one is a
// reader that keeps up. A refused one gets the whole notice and then its end;
// the others are served as usual.
void HostileClients::Burst() {
    constexpr int kConnections = 15;
    while (!Stopping()) {
        struct Answer {
            std::string stream;
            bool closed = false;
        };
        std::vector<Answer> answers(kConnections);
        std::vector<std::thread> connections;
        for (Answer& answer : answers)
            connections.emplace_back([this, &answer] {
                auto socket = Connect();
                if (!socket) return;
                // The notice and the close are two steps of the server: an
                // answer that has begun as a refusal gets a while longer to end.
                auto refusalUnderway = [&] {
                    return !answer.stream.empty() && kFull.starts_with(answer.stream.substr(0, kFull.size()));
                };
                const auto window = Clock::now() + 2s;
                for (auto now = Clock::now(); !answer.closed && (now < window || (now < window + 3s && refusalUnderway()));
                     now = Clock::now())
                    answer.closed = socket->Receive(answer.stream, 50ms) == LoadSocket::Read::Closed;
            });
        for (std::thread& connection : connections) connection.join();
        figures_.burstAttempts += kConnections;
        for (const Answer& answer : answers) {
            bool refused = answer.stream.starts_with(kFull);
            figures_.refusals += refused;
            if (refused && (answer.stream != kFull || !answer.closed)) ++figures_.badRefusals;
            if (!refused && answer.closed) ++figures_.closedUnrefused;
        }
        for (auto until = Clock::now() + 1s; Clock::now() < until && !Stopping();) std::this_thread::sleep_for(20ms);
    }
}

// Connections that come and go as fast as they can, some registering first.
void HostileClients::Churn(std::uint32_t seed) {
    std::mt19937 random(seed);
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket) continue;
        switch (random() % 5) {
            case 0: socket->Close(); break;
            case 1: socket->Reset(); break;
            case 2: socket->SendSome(chat::Registration("Churn")); socket->Close(); break;
            case 3: socket->SendSome(chat::Registration("Churn")); socket->Reset(); break;
            default: socket->SendSome(chat::Leave("Churn")); socket->Close(); break;
        }
        ++figures_.churnCycles;
    }
}

// Names that are too long, hold what a list or a line would misread, pass for
// the server's notices, or look like a present user's (case, letters of
// another script, a blank at the end); some
// carry a whole normal text, which a receiver would count as forged if it
// ever arrived. Each is refused, and its connection, which holds no name, is
// closed.
void HostileClients::BadNames(std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::string nbsp(1, chat::kNoBreakSpace);
    for (long round = 0; !Stopping(); ++round) {
        std::string forged = chatload::NormalText::Compose(static_cast<int>(round % 4), 96000000 + round, 60);
        const std::string names[] = {std::string(976, ' ') + forged,
                                     std::string(60000, 'N') + forged,
                                     std::string(chat::kJoinNotice.view()) + "Load00&Load01",
                                     "x" + forged,
                                     "Bad&Name",
                                     "Bad:Name",
                                     "Bad\r\nName\x01",
                                     " Load00",
                                     nbsp + "Load00",
                                     "LOAD0" + std::to_string(round % 4),
                                     // Look-alikes of a present user's name: Cyrillic о and а,
                                     // a blank or a no-break space at the end.
                                     "L\xEE" "ad0" + std::to_string(round % 4),
                                     "L\xEE\xE0" "d0" + std::to_string(round % 4),
                                     "Load0" + std::to_string(round % 4) + " ",
                                     "Load0" + std::to_string(round % 4) + nbsp,
                                     std::string(20, 'n')};
        auto socket = Connect();
        if (!socket) continue;
        if (!socket->SendAll(chat::Registration(names[random() % std::size(names)]), 2s)) continue;
        ++figures_.badNames;
        std::string stream;
        bool closed = false;
        for (auto until = Clock::now() + 5s; !closed && Clock::now() < until;)
            closed = socket->Receive(stream, 50ms) == LoadSocket::Read::Closed;
        bool refused = stream.ends_with(chat::ChatText(chat::kNameRefused)) ||
                       stream.ends_with(chat::ChatText(chat::kNameTaken));
        figures_.nameRefusals += refused;
        // Turned away as full is closed just as well.
        if (!closed) ++figures_.badNamesLeftOpen;
        std::this_thread::sleep_for(10ms);
    }
}

// A registered client that registers long names as fast as it can: each is
// refused, it keeps its own name and its connection, and nobody's list grows.
void HostileClients::RegistrationFlood() {
    while (!Stopping()) {
        auto socket = Connect();
        if (!socket || !Register(*socket, "Regflood")) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        bool open = true;
        for (int i = 0; i < 200 && open && !Stopping(); ++i) {
            open = socket->SendAll(chat::Registration(std::string(300, 'R') + std::to_string(i)), 2s) &&
                   Discard(*socket);
            figures_.floodRegistrations += open;
        }
        for (auto until = Clock::now() + 200ms; open && Clock::now() < until;) {
            open = Discard(*socket);
            std::this_thread::sleep_for(20ms);
        }
        if (!open) ++figures_.floodersClosed;
        socket->SendAll(chat::Leave("Regflood"), 2s);
        std::string rest;
        for (auto until = Clock::now() + 2s; Clock::now() < until;)
            if (socket->Receive(rest, 50ms) == LoadSocket::Read::Closed) break;
    }
}

// A registered client whose texts hold whole normal texts of others, tag and
// all, or run several requests together into one send: what the server relays
// must stay one line of the sender, never a normal text of somebody else.
void HostileClients::Tagger() {
    for (long round = 0; !Stopping();) {
        auto socket = Connect();
        if (!socket || !Register(*socket, "Tagger")) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        for (int i = 0; i < 50 && !Stopping() && Discard(*socket); ++i, ++round) {
            std::string forged = chatload::NormalText::Compose(static_cast<int>(round % 4), 97000000 + round, 80);
            std::string text = round % 2 ? chat::ChatText("Tagger:see " + forged)
                                         : chat::ChatText("Tagger:one") + chat::ChatText("Tagger:two") + forged;
            if (!socket->SendAll(text, 2s)) break;
            ++figures_.taggedTexts;
            std::this_thread::sleep_for(10ms);
        }
    }
}

std::ostream& operator<<(std::ostream& out, const HostileClients& clients) {
    const HostileClients::Figures& f = clients.figures_;
    return out << f.connections << " hostile connections (" << f.connectFailures
               << " not taken within 5 s): " << f.garbageBytes << " bytes of garbage and NULs, "
               << f.blobs << " blobs of 64 KiB, " << f.byteSends << " one-byte sends, " << f.unfinished
               << " unfinished registrations, " << f.floodTexts << " flood texts, " << f.forgeries
               << " forgeries, " << f.stalls << " readers that stopped (" << f.stallsDropped
               << " dropped by the server), " << f.resets << " resets in mid-message, " << f.burstAttempts
               << " connections in bursts of 15 (" << f.refusals << " refused as full, " << f.badRefusals
               << " refused wrongly, " << f.closedUnrefused << " served and dropped), " << f.churnCycles
               << " connect-and-close cycles, " << f.badNames
               << " bad names (" << f.nameRefusals << " refused with a notice, " << f.badNamesLeftOpen
               << " left open), " << f.floodRegistrations << " flood registrations (" << f.floodersClosed
               << " flooders closed), " << f.taggedTexts << " texts with tags inside";
}
