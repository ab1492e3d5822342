/*
 * Turns a received text or a departure into an ordered list of steps for the caller to carry out;
 * the one thing changed here is users_. Receive picks the handler by tag: Register adds an entry,
 * Relay passes on a chat line, Depart removes the sender's entries. The steps must run in the
 * order given, because list indexes and the connections that a SendAll reaches depend on the steps
 * before. Silent closes a connection that has no name.
 */
#include "server/ChatRoom.h"

#include <algorithm>

#include "names/LookAlike.h"
#include "protocol/ChatMessage.h"
#include "protocol/UserName.h"

using Step = ChatRoom::Step;
using Kind = ChatRoom::Step::Kind;

ChatRoom::Steps ChatRoom::Receive(Connection from, std::string_view text) {
    chat::Message message = chat::Split(text);
    switch (message.tag) {
    case chat::Tag::Register: return Register(from, message.payload);
    case chat::Tag::Chat: return Relay(from, text, message.payload);
    case chat::Tag::Leave: return Depart(from);
    case chat::Tag::None: break;
    }
    return {};
}

ChatRoom::Steps ChatRoom::Register(Connection from, std::string_view payload) {
    std::string name(chat::RegisteredName(payload));
    if (!chat::IsAcceptableName(name)) return Refuse(from, name, chat::kNameRefused);
    bool present = std::any_of(users_.begin(), users_.end(),
                               [&](const Entry& user) { return names::SameName(user.name, name); });
    if (present) return Refuse(from, name, chat::kNameTaken);
    // A connection keeps its first name: registered as "Ann" and asking for a free "Bob", it gets
    // kNameRefused and stays connected.
    if (Registered(from)) return Refuse(from, name, chat::kNameRefused);

    std::string notice = chat::JoinNotice(name);
    Steps steps;
    // This goes to the newcomer too, which thus receives its own join notice before the user list.
    steps.push_back({.kind = Kind::SendAll, .text = chat::ChatText(notice)});
    steps.push_back({.kind = Kind::Log, .text = std::move(notice)});
    // Added before the names are collected, so the newcomer is in its own list: with "Ann"
    // present, "Bob" receives "RGSTR 2&Ann&Bob".
    users_.push_back({name, from});
    steps.push_back({.kind = Kind::AddUser, .text = name});

    std::vector<std::string> names;
    names.reserve(users_.size());
    for (const Entry& user : users_) names.push_back(user.name);
    steps.push_back({.kind = Kind::SendSender, .text = chat::UserList(names)});
    // Every other registered client learns of the newcomer; unregistered ones
    // get the whole list when they register. Composed afresh: the two bytes
    // before the name, as received, could complete a tag with it.
    steps.push_back({.kind = Kind::SendListed, .text = chat::Registration(name), .to = RegisteredOthers(from)});
    return steps;
}

ChatRoom::Steps ChatRoom::Refuse(Connection from, std::string_view name, std::string_view notice) {
    Steps steps{{.kind = Kind::SendSender, .text = chat::ChatText(notice)},
                {.kind = Kind::Log, .text = std::string(kRefusedLog.view()) + chat::VisibleName(name)}};
    // A connection without a name has nothing more to do here.
    if (!Registered(from)) steps.push_back({.kind = Kind::RefuseSender});
    return steps;
}

ChatRoom::Steps ChatRoom::Relay(Connection from, std::string_view text, std::string_view payload) {
    // Only under the name that this connection registered.
    bool own = std::any_of(users_.begin(), users_.end(), [&](const Entry& user) {
        // The size test guards the index that follows. For the user "Ann", "Ann:hi" passes since
        // byte 3 is ":", while "Anna:hi" fails.
        return user.owner == from && payload.size() > user.name.size() && payload.starts_with(user.name) &&
               payload[user.name.size()] == ':';
    });
    if (!own) return {};
    // The cut counts the tag too, and neutralizing swaps one byte for one, so the result still
    // fits one client receive.
    std::string relayed(text.substr(0, kRelayLimit));
    // A reader that splits at tags must see one line of the sender.
    chat::NeutralizeInnerTags(relayed);
    // Built in place: a list of steps in braces would copy both texts once more.
    Steps steps;
    steps.reserve(2);
    // Must come before the next step, which moves relayed away. The log line loses the tag: "DATAG
    // Ann:hi" becomes "Ann:hi".
    steps.push_back({.kind = Kind::Log, .text = relayed.substr(chat::kTagSize)});
    steps.push_back({.kind = Kind::SendAll, .text = std::move(relayed)});
    return steps;
}

ChatRoom::Steps ChatRoom::Depart(Connection who) {
    Steps steps;
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < users_.size();) {
        if (users_[i].owner != who) {
            ++i;
            continue;
        }
        std::string notice = chat::LeaveNotice(users_[i].name);
        // The index refers to the list as the earlier steps left it. After the erase i stays put,
        // as the next entry has slid into its place.
        steps.push_back({.kind = Kind::DeleteUser, .index = static_cast<int>(i)});
        steps.push_back({.kind = Kind::Log, .text = notice});
        steps.push_back({.kind = Kind::SendAll, .text = chat::ChatText(notice)});
        gone.push_back(std::move(users_[i].name));
        users_.erase(users_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The notice above still goes to the leaver; the "DISCN " messages below are sent once its
    // slot is gone, so they reach just the others.
    steps.push_back({.kind = Kind::CloseSender});
    for (const std::string& name : gone) steps.push_back({.kind = Kind::SendAll, .text = chat::Leave(name)});
    return steps;
}

ChatRoom::Steps ChatRoom::Silent(Connection who) {
    if (Registered(who)) return {};
    Steps steps{{.kind = Kind::Log, .text = std::string(kSilentLog.view())}};
    // Depart finds no entry for an unregistered connection, so CloseSender is the single step it
    // adds.
    for (Step& step : Depart(who)) steps.push_back(std::move(step));
    return steps;
}

bool ChatRoom::Registered(Connection connection) const {
    return std::any_of(users_.begin(), users_.end(), [&](const Entry& user) { return user.owner == connection; });
}

std::vector<ChatRoom::Connection> ChatRoom::RegisteredOthers(Connection sender) const {
    std::vector<Connection> others;
    for (const Entry& user : users_)
        if (user.owner != sender && std::find(others.begin(), others.end(), user.owner) == others.end())
            others.push_back(user.owner);
    return others;
}

std::ostream& operator<<(std::ostream& out, const Step& step) {
    // The order must match Step::Kind, whose value is the index.
    static constexpr const char* kNames[] = {"Log",     "AddUser",    "DeleteUser", "SendAll",
                                             "SendSender", "SendListed", "CloseSender", "RefuseSender"};
    out << kNames[static_cast<int>(step.kind)];
    if (step.kind == Kind::DeleteUser) out << ' ' << step.index;
    // The empty name is acceptable, so Log and AddUser print their quotes even around nothing.
    if (!step.text.empty() || step.kind == Kind::Log || step.kind == Kind::AddUser)
        out << " \"" << cp1251::ToUtf8(step.text) << '"';
    if (step.kind == Kind::SendListed) {
        out << " to {";
        for (std::size_t i = 0; i < step.to.size(); ++i) out << (i ? ", " : "") << step.to[i];
        out << '}';
    }
    return out;
}
