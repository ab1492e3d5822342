// The server's request decisions, driven by a sequence of (connection,
// received bytes) events as the workers would deliver them: a connection's
// first event opens it (unless ten are open, when the acceptor turns it
// away), a close is its departure, a silence its time running out. Nothing
// sent holds a tag after its start or exceeds one client receive, and no
// list exceeds a client's table.
//
// Input: records of one control byte (connection = low nibble, what happens =
// high nibble) and the bytes that the record needs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "names/LookAlike.h"
#include "protocol/ChatMessage.h"
#include "protocol/UserName.h"
#include "server/ChatRoom.h"

namespace {

using Connection = ChatRoom::Connection;
using Kind = ChatRoom::Step::Kind;
using Steps = ChatRoom::Steps;

constexpr int kConnections = 16;
constexpr int kSlots = 10;
constexpr std::size_t kMaxEvents = 256;
constexpr std::size_t kListTable = 100;  // names a client's list holds

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Bytes(std::size_t count) {
        count = std::min(count, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

// What the server's window and table would hold after carrying out the steps.
class Model {
public:
    explicit Model(ChatRoom& room) : room_(room) {}

    bool IsOpen(Connection c) const { return open_.count(c) != 0; }
    // The acceptor's part: a connection gets a slot only while one is free.
    bool Open(Connection c) {
        if (IsOpen(c)) return true;
        if (open_.size() >= kSlots) return false;
        open_.insert(c);
        carried_[c].clear();
        return true;
    }

    std::string OwnedName(Connection c, std::size_t pick) const {
        std::vector<std::string> names;
        for (const auto& entry : room_.Users())
            if (entry.owner == c) names.push_back(entry.name);
        return names.empty() ? std::string("nobody") : names[pick % names.size()];
    }
    std::string AnyName(std::size_t pick) const {
        const auto& users = room_.Users();
        return users.empty() ? std::string("nobody") : users[pick % users.size()].name;
    }

    void Receive(Connection from, std::string_view received) {
        std::string_view text = chat::ReceivedText(received.data(), static_cast<int>(received.size()));
        Steps steps = room_.Receive(from, text);
        chat::Message message = chat::Split(text);
        switch (message.tag) {
            case chat::Tag::None:
                FUZZ_CHECK(steps.empty());
                break;
            case chat::Tag::Register:
                CheckRegistration(from, text, steps);
                break;
            case chat::Tag::Chat:
                CheckRelay(from, text, steps);
                break;
            case chat::Tag::Leave:
                CheckDeparture(from, steps);
                break;
        }
        CheckAgreement();
    }

    void Close(Connection c) {
        CheckDeparture(c, room_.Depart(c));
        CheckAgreement();
    }

    void Silence(Connection c) {
        bool named = room_.Registered(c);
        Steps steps = room_.Silent(c);
        if (named) {
            FUZZ_CHECK(steps.empty());
        } else {
            FUZZ_CHECK(!steps.empty() && steps[0].kind == Kind::Log && steps[0].text == ChatRoom::kSilentLog.view());
            CheckDeparture(c, Steps(steps.begin() + 1, steps.end()));
        }
        CheckAgreement();
    }

private:
    void CheckRegistration(Connection from, std::string_view text, const Steps& steps) {
        CheckSent(steps);
        std::string name(chat::RegisteredName(chat::Split(text).payload));
        bool present = false;
        for (const std::string& listed : list_) present = present || names::SameName(listed, name);
        bool named = false;
        for (Connection owner : owners_) named = named || owner == from;
        if (!chat::IsAcceptableName(name) || present || named) {
            // Refused: the notice to the registrant, the log line, and for a
            // connection that holds no name, its end once it has read the notice.
            FUZZ_CHECK(steps.size() >= 2);
            FUZZ_CHECK(steps[0].kind == Kind::SendSender &&
                       steps[0].text == chat::ChatText(chat::IsAcceptableName(name) && present ? chat::kNameTaken
                                                                                           : chat::kNameRefused));
            FUZZ_CHECK(steps[1].kind == Kind::Log &&
                       steps[1].text == std::string(ChatRoom::kRefusedLog.view()) + chat::VisibleName(name));
            if (named) {
                FUZZ_CHECK(steps.size() == 2);
            } else {
                FUZZ_CHECK(steps.size() == 3 && steps[2].kind == Kind::RefuseSender);
                open_.erase(from);
            }
            return;
        }
        carried_[from].insert(name);
        std::string notice = chat::JoinNotice(name);
        FUZZ_CHECK(steps.size() == 5);
        FUZZ_CHECK(steps[0].kind == Kind::SendAll && steps[0].text == chat::ChatText(notice));
        FUZZ_CHECK(steps[1].kind == Kind::Log && steps[1].text == notice);
        FUZZ_CHECK(steps[2].kind == Kind::AddUser && steps[2].text == name);
        list_.push_back(name);
        // The newcomer's list is the whole list, its own name last.
        FUZZ_CHECK(steps[3].kind == Kind::SendSender && steps[3].text == chat::UserList(list_));
        // The registration goes to every other registered connection, once each.
        FUZZ_CHECK(steps[4].kind == Kind::SendListed && steps[4].text == chat::Registration(name));
        std::set<Connection> expected, to(steps[4].to.begin(), steps[4].to.end());
        for (const auto& entry : room_.Users())
            if (entry.owner != from) expected.insert(entry.owner);
        FUZZ_CHECK(to.size() == steps[4].to.size());
        FUZZ_CHECK(to == expected);
        FUZZ_CHECK(room_.Registered(from));
    }

    void CheckRelay(Connection from, std::string_view text, const Steps& steps) {
        CheckSent(steps);
        std::string_view payload = chat::Split(text).payload;
        bool own = false;
        for (const auto& entry : room_.Users())
            own = own || (entry.owner == from && payload.starts_with(entry.name + ":"));
        if (!own) {
            FUZZ_CHECK(steps.empty());
            return;
        }
        // Relayed bytes are the received ones, cut to what one client receive
        // takes; only the blank after a tag inside may differ.
        std::string_view relayed = text.substr(0, chat::kClientReceiveSize);
        FUZZ_CHECK(steps.size() == 2);
        FUZZ_CHECK(steps[1].kind == Kind::SendAll && steps[1].text.size() == relayed.size());
        FUZZ_CHECK(steps[0].kind == Kind::Log && steps[0].text == steps[1].text.substr(chat::kTagSize));
        for (std::size_t i = 0; i < relayed.size(); ++i)
            FUZZ_CHECK(steps[1].text[i] == relayed[i] ||
                       (relayed[i] == ' ' && steps[1].text[i] == chat::kNoBreakSpace && i >= chat::kTagSize));
    }

    void CheckDeparture(Connection who, const Steps& steps) {
        CheckSent(steps);
        std::vector<std::string> gone;
        std::size_t i = 0;
        for (; i < steps.size() && steps[i].kind != Kind::CloseSender; i += 3) {
            FUZZ_CHECK(i + 2 < steps.size());
            FUZZ_CHECK(steps[i].kind == Kind::DeleteUser);
            FUZZ_CHECK(steps[i].index >= 0 && static_cast<std::size_t>(steps[i].index) < list_.size());
            std::string name = list_[static_cast<std::size_t>(steps[i].index)];
            // Only the leaver's own entries go.
            FUZZ_CHECK(owners_[static_cast<std::size_t>(steps[i].index)] == who);
            list_.erase(list_.begin() + steps[i].index);
            owners_.erase(owners_.begin() + steps[i].index);
            FUZZ_CHECK(steps[i + 1].kind == Kind::Log && steps[i + 1].text == chat::LeaveNotice(name));
            FUZZ_CHECK(steps[i + 2].kind == Kind::SendAll &&
                       steps[i + 2].text == chat::ChatText(chat::LeaveNotice(name)));
            gone.push_back(name);
        }
        FUZZ_CHECK(i < steps.size() && steps[i].kind == Kind::CloseSender);
        FUZZ_CHECK(steps.size() == i + 1 + gone.size());
        for (std::size_t k = 0; k < gone.size(); ++k)
            FUZZ_CHECK(steps[i + 1 + k].kind == Kind::SendAll && steps[i + 1 + k].text == chat::Leave(gone[k]));
        FUZZ_CHECK(!room_.Registered(who));
        open_.erase(who);
    }

    // What goes to clients: one message a client reads whole, never split at
    // a tag inside it, with no more names than its list holds.
    static void CheckSent(const Steps& steps) {
        for (const auto& step : steps) {
            if (step.kind != Kind::SendAll && step.kind != Kind::SendSender && step.kind != Kind::SendListed)
                continue;
            FUZZ_CHECK(step.text.size() <= chat::kClientReceiveSize);
            FUZZ_CHECK(chat::FindTag(step.text, 1) == std::string::npos);
            chat::Message message = chat::Split(step.text);
            FUZZ_CHECK(message.tag != chat::Tag::None);
            if (message.tag == chat::Tag::Register) FUZZ_CHECK(chat::ReadUserList(message.payload).size() <= kListTable);
        }
    }

    // The user list and the client table agree, every name came with a
    // registration from the connection that owns it, each connection holds
    // one name at most, and no two names look alike.
    void CheckAgreement() {
        const auto& users = room_.Users();
        owners_.clear();
        for (const auto& entry : users) owners_.push_back(entry.owner);
        FUZZ_CHECK(users.size() == list_.size());
        for (std::size_t i = 0; i < users.size(); ++i) {
            FUZZ_CHECK(users[i].name == list_[i]);
            FUZZ_CHECK(IsOpen(users[i].owner));
            FUZZ_CHECK(carried_[users[i].owner].count(users[i].name) != 0);
            for (std::size_t j = 0; j < i; ++j) {
                FUZZ_CHECK(users[j].owner != users[i].owner);
                FUZZ_CHECK(!names::SameName(users[j].name, users[i].name));
            }
        }
    }

    ChatRoom& room_;
    std::set<Connection> open_;
    std::vector<std::string> list_;   // ListBox1 as the steps leave it
    std::vector<Connection> owners_;  // the owner of each list_ entry
    std::array<std::set<std::string>, kConnections + 1> carried_;  // names registered since opening
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    ChatRoom room;
    Model model(room);
    for (std::size_t events = 0; events < kMaxEvents && !in.Empty(); ++events) {
        std::uint8_t control = in.Byte();
        Connection c = static_cast<Connection>(control & 0x0F) + 1;  // sockets are never 0
        int what = control >> 4;
        if (what >= 14) {
            if (model.IsOpen(c)) model.Silence(c);
            continue;
        }
        if (what >= 12) {
            if (model.IsOpen(c)) model.Close(c);
            continue;
        }
        if (!model.Open(c)) continue;
        std::string text;
        if (what < 8) {
            text = in.Bytes(in.Byte());                                   // anything, short
        } else if (what == 8) {
            std::size_t length = static_cast<std::size_t>(in.Byte()) << 8 | in.Byte();
            text = in.Bytes(std::min(length, chat::kServerReceiveSize));  // anything, long
        } else if (what == 9) {
            text = chat::Registration(in.Bytes(in.Byte() % 24));  // either side of the name limit
        } else if (what == 10) {
            std::string name = model.OwnedName(c, in.Byte());
            std::size_t length = static_cast<std::size_t>(in.Byte()) * 8;
            text = chat::ChatText(name + ":" + std::string(length, 'x') + in.Bytes(in.Byte()));
        } else {
            // Another's name: as a forged chat text or departure.
            std::string name = model.AnyName(in.Byte());
            text = in.Byte() % 2 ? chat::ChatText(name + ":" + in.Bytes(8)) : chat::Leave(name);
        }
        model.Receive(c, text);
    }
    return 0;
}
