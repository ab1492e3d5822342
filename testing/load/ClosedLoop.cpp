/*
 * Runs many chat clients from the calling thread over one poller, each with at most one text of
 * its own under way. Join fills clients_, Run then keeps the exchange going, and Leave closes the
 * sockets at the end. Send marks a client as waiting; Read feeds its log and, when the client's
 * own latest text comes back, records the round trip and frees it to send again. A client's `next`
 * is both the number of its next text and the count already sent, which the delivery checks build
 * on.
 */
#include "testing/load/ClosedLoop.h"

#include "protocol/ChatMessage.h"
#include "testing/load/Registration.h"

namespace chatload {

using platform::testing::LoadSocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ClosedLoop::ClosedLoop(Options options)
    : options_(std::move(options)), poller_(std::make_unique<platform::testing::LoadPoller>()) {}

ClosedLoop::~ClosedLoop() = default;

bool ClosedLoop::Join(std::string& error) {
    for (int k = 0; k < options_.clients; ++k) {
        auto client = std::make_unique<Client>();
        client->socket = LoadSocket::Connect(options_.port);
        if (!client->socket) {
            error = "client " + std::to_string(k) + " cannot connect";
            return false;
        }
        if (options_.registers) {
            // Its own user list, whose last name is its own, shows it is in.
            std::string name = NormalText::Name(k), stream;
            bool in = Register(*client->socket, name, stream, options_.patience);
            // Bytes that came along with the registration answer go into the log too, so a text
            // begun in them can be completed by later reads.
            client->log.Feed(stream);
            if (!in) {
                error = name + " was not let in (received \"" + cp1251::ToUtf8(stream) + "\")";
                return false;
            }
        }
        // The key is the client's index in clients_, which is how a ready event finds its client
        // again.
        poller_->Add(*client->socket, static_cast<std::uint64_t>(k));
        clients_.push_back(std::move(client));
    }
    if (options_.registers) return true;

    // A relay that knows no registration: every client has been taken in
    // once each has received a text sent after its connect.
    auto deadline = Clock::now() + options_.patience;
    std::vector<bool> reached(clients_.size(), false);
    const std::string sync = chat::ChatText("Sync");
    // The text is sent again in each round because a client taken in after one round's text can
    // only see a later one. Each round collects for about 20 ms.
    for (int round = 0;; ++round) {
        if (!clients_.front()->socket->SendAll(sync)) break;
        for (auto until = Clock::now() + 20ms; Clock::now() < until;) {
            for (const auto& ready : poller_->Wait(5ms)) {
                std::string bytes;
                clients_[ready.key]->socket->ReceiveAvailable(bytes);
                clients_[ready.key]->log.Feed(bytes);
                // One sighting is enough: a client once reached stays reached in later rounds.
                reached[ready.key] = reached[ready.key] || bytes.find(sync) != std::string::npos;
            }
        }
        if (std::find(reached.begin(), reached.end(), false) == reached.end()) return true;
        if (Clock::now() > deadline) break;
    }
    error = "the relay did not take in every client";
    return false;
}

bool ClosedLoop::Send(int k, std::string& error) {
    Client& client = *clients_[static_cast<std::size_t>(k)];
    const auto& sizes = options_.sizes;
    // With sizes {64, 256} the texts 0, 1, 2 get 64, 256, 64 bytes. The list must not be empty, as
    // its size is the divisor.
    std::size_t size = sizes[static_cast<std::size_t>(client.next) % sizes.size()];
    std::string text = NormalText::Compose(k, client.next, size);
    // Taken before the send, so the round trip includes any time spent getting the text out.
    client.sentAt = Clock::now();
    if (!client.socket->SendAll(text, options_.patience)) {
        error = NormalText::Name(k) + " cannot send (its connection is gone)";
        return false;
    }
    // Counted only after the whole text was sent, so a failed send is not expected at the
    // receivers.
    ++client.next;
    client.waiting = true;
    return true;
}

bool ClosedLoop::Read(int k, bool running, std::string& error) {
    Client& client = *clients_[static_cast<std::size_t>(k)];
    std::string bytes;
    LoadSocket::Read read = client.socket->ReceiveAvailable(bytes);
    if (read == LoadSocket::Read::Closed) {
        error = NormalText::Name(k) + " lost its connection";
        return false;
    }
    // Feed appends to the deliveries, so the entries from this index on are the new ones.
    std::size_t before = client.log.Deliveries().size();
    if (client.log.Feed(bytes) == 0) return true;
    const auto& got = client.log.Deliveries();
    for (std::size_t i = before; i < got.size(); ++i) {
        // After sending number 7, `next` is 8, so only this client's own text 7 ends the wait. A
        // second copy of it finds either no wait or a newer number, and adds no round trip.
        if (got[i].sender != k || !client.waiting || got[i].number != client.next - 1) continue;
        auto now = Clock::now();
        roundTrips_.Add(std::chrono::duration<double, std::micro>(now - client.sentAt).count());
        client.waiting = false;
        client.readyAt = now + options_.pause;
        // Without a pause the next text leaves straight from here, not on the next turn of Run.
        // Once Run is stopping, nothing more is sent.
        if (running && options_.pause.count() == 0 && !Send(k, error)) return false;
    }
    return true;
}

bool ClosedLoop::Run(std::chrono::milliseconds duration, const std::atomic<bool>* stop, std::string& error) {
    auto start = Clock::now(), end = start + duration;
    for (int k = 0; k < static_cast<int>(clients_.size()); ++k)
        if (!Send(k, error)) return false;
    bool running = true;
    Clock::time_point stoppedAt{};
    for (;;) {
        auto now = Clock::now();
        // From here on Run only drains: no new texts start, but reading goes on until every log is
        // full or the patience, counted anew from this moment, is used up.
        if (running && (now >= end || (stop && *stop))) {
            running = false;
            stoppedAt = now;
        }
        if (!running && AllDelivered()) break;
        if (!running && now - stoppedAt > options_.patience) {
            error = "not every text reached every client";
            return false;
        }
        for (int k = 0; k < static_cast<int>(clients_.size()); ++k) {
            const Client& client = *clients_[static_cast<std::size_t>(k)];
            if (client.waiting && now - client.sentAt > options_.patience) {
                error = NormalText::Name(k) + " waited more than " + std::to_string(options_.patience.count()) +
                        " ms for its own text: the server hangs";
                return false;
            }
            if (running && !client.waiting && now >= client.readyAt && !Send(k, error)) return false;
        }
        // Without a pause, arriving bytes trigger the next send, so the poller may sleep for long.
        // With a pause, the clock triggers it, and the short wait keeps sends close to their
        // `readyAt`.
        auto wait = options_.pause.count() == 0 ? 50ms : 1ms;
        for (const auto& ready : poller_->Wait(wait))
            if (!Read(static_cast<int>(ready.key), running, error)) return false;
    }
    // Includes the time spent draining after the stop. A Run that fails leaves the earlier value
    // in place.
    seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

bool ClosedLoop::AllDelivered() const {
    long sent = Sent();
    for (const auto& client : clients_)
        if (client->waiting || static_cast<long>(client->log.Deliveries().size()) < sent) return false;
    return true;
}

long ClosedLoop::Sent() const {
    long sent = 0;
    for (const auto& client : clients_) sent += client->next;
    return sent;
}

std::vector<long> ClosedLoop::SentBy() const {
    std::vector<long> sent;
    for (const auto& client : clients_) sent.push_back(client->next);
    return sent;
}

// The counts are listed in client order because the sender number in a text is the client's index.
// The logs are passed by pointer, not copied.
Integrity ClosedLoop::Check() const {
    std::vector<const DeliveryLog*> logs;
    std::vector<long> sent;
    for (const auto& client : clients_) {
        logs.push_back(&client->log);
        sent.push_back(client->next);
    }
    return Integrity::Check(logs, sent);
}

void ClosedLoop::Leave(bool sayLeave) {
    for (int k = 0; k < static_cast<int>(clients_.size()); ++k) {
        Client& client = *clients_[static_cast<std::size_t>(k)];
        poller_->Remove(*client.socket);
        if (sayLeave) client.socket->SendAll(chat::Leave(NormalText::Name(k)));
        // Closes the log's account: a text still incomplete now counts as broken, so Check can
        // give a different result after Leave than before it.
        client.log.Finish();
        client.socket->Close();
    }
}

}  // namespace chatload
