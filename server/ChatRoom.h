// Who gets which bytes: the user list with the connection that owns each
// entry, and the decisions that one received text or one departure leads to.
// Plain data in, plain steps out, so that it can be driven without a window
// or sockets.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"

class ChatRoom {
public:
    // A connection is named by its socket.
    using Connection = std::uintptr_t;

    // The most one client receive takes; a longer chat text is cut to it so
    // that no tail of it arrives as a message of its own.
    static constexpr std::size_t kRelayLimit = chat::kClientReceiveSize;

    // Log lines: a refused name (followed by the name made visible), and a
    // connection closed for staying without a name too long.
    static constexpr auto kRefusedLog = cp1251::Literal("Отказано в имени ");
    static constexpr auto kSilentLog = cp1251::Literal("Закрыто соединение без имени");

    struct Entry {
        std::string name;
        Connection owner;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // One thing to do, in the order given.
    struct Step {
        enum class Kind {
            Log,          // text: a new last line of the log
            AddUser,      // text: a name appended to the user list
            DeleteUser,   // index: the user list entry to delete
            SendAll,      // text: to every connection, in slot order
            SendSender,   // text: to the sender only
            SendListed,   // text: to the connections in `to`, in slot order
            CloseSender,  // the sender's slot leaves the table, its socket is closed
            RefuseSender, // the sender's slot leaves the table; its socket is closed once
                          // the peer has read what was sent and ended (or after a while)
        };
        Kind kind;
        std::string text = {};
        int index = -1;
        std::vector<Connection> to = {};

        friend bool operator==(const Step&, const Step&) = default;
        friend std::ostream& operator<<(std::ostream& out, const Step& step);
    };
    using Steps = std::vector<Step>;

    // What the text received from `from` leads to.
    Steps Receive(Connection from, std::string_view text);
    // `who` is gone (it asked to leave, closed, broke or was dropped): its
    // entries leave the list with their notices, its slot leaves the table.
    Steps Depart(Connection who);
    // `who` has not registered in time: it is closed without a word to it.
    Steps Silent(Connection who);

    bool Registered(Connection connection) const;
    const std::vector<Entry>& Users() const { return users_; }

private:
    Steps Register(Connection from, std::string_view payload);
    Steps Refuse(Connection from, std::string_view name, std::string_view notice);
    Steps Relay(Connection from, std::string_view text, std::string_view payload);
    std::vector<Connection> RegisteredOthers(Connection sender) const;

    std::vector<Entry> users_;
};
