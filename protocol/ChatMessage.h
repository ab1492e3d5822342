// The chat message format, spoken over TCP port 5000.
//
//   message   = tag payload                 ; what one receive returns, up to its first NUL
//   tag       = "RGSTR " | "DATAG " | "DISCN "   ; six bytes, case-sensitive
//   payload   = *byte                       ; 8-bit Windows-1251, no NUL
//
//   registration  (client -> server)   "RGSTR " "1 " name
//   chat text     (client -> server)   "DATAG " name ":" text
//   leave         (client -> server)   "DISCN " name
//   notice / chat (server -> clients)  "DATAG " text
//   user list     (server -> newcomer) "RGSTR " count *("&" name)
//   join notice   = "К нам подключился " name
//   leave notice  = "Нас покинул " name
//   refusal       (server -> registrant) "DATAG " ("Имя уже занято" | "Имя не принято")
//
// There is no framing: a sender hands one message to one send, a receiver
// takes one receive as one message. Texts longer than the reader's buffer
// (65000 bytes at the server, 1000 at a client) arrive in pieces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Cp1251.h"

namespace chat {

inline constexpr unsigned short SERVER_PORT = 5000;
// The server holds at most this many connections at once.
inline constexpr int kServerSlots = 10;
inline constexpr std::size_t kServerReceiveSize = 65000;
inline constexpr std::size_t kClientReceiveSize = 1000;
// The server's log and a client's transcript keep this many lines, the newest.
inline constexpr int kKeptLines = 10000;

inline constexpr std::string_view kRegisterTag = "RGSTR ";
inline constexpr std::string_view kChatTag = "DATAG ";
inline constexpr std::string_view kLeaveTag = "DISCN ";
inline constexpr std::size_t kTagSize = 6;

inline constexpr auto kJoinNotice = cp1251::Literal("К нам подключился ");
inline constexpr auto kLeaveNotice = cp1251::Literal("Нас покинул ");
inline constexpr auto kNameTaken = cp1251::Literal("Имя уже занято");
inline constexpr auto kNameRefused = cp1251::Literal("Имя не принято");
inline constexpr auto kServerFull = cp1251::Literal("Сервер переполнен");  // to an eleventh connection

// Looks like a blank, but ends no tag.
inline constexpr char kNoBreakSpace = '\xA0';

enum class Tag { None, Register, Chat, Leave };

struct Message {
    Tag tag = Tag::None;
    std::string_view payload;

    friend bool operator==(const Message&, const Message&) = default;
};

// The text of one receive: the bytes received, up to the first NUL among them.
std::string_view ReceivedText(const char* buffer, int received);

// Tag and payload of a received text; anything shorter than a tag, or with
// none of the three tags, is Tag::None.
Message Split(std::string_view text);

std::string Registration(std::string_view name);      // "RGSTR 1 " + name
std::string ChatText(std::string_view text);          // "DATAG " + text
std::string Leave(std::string_view name);             // "DISCN " + name
std::string JoinNotice(std::string_view name);        // notice text, without tag
std::string LeaveNotice(std::string_view name);       // notice text, without tag
std::string UserList(const std::vector<std::string>& names);  // "RGSTR " + n + ("&" + name)...

// Where the next of the three tags begins at or after `from`, or npos.
std::size_t FindTag(std::string_view text, std::size_t from = 0);

// Gives every tag after the start of a whole message a no-break space in
// place of its blank, so that no reader splitting at tags cuts the message.
void NeutralizeInnerTags(std::string& message);

// A chat line as a server relays it: the sender's name, ":" and the text.
struct ChatLine {
    std::string_view sender, text;
};

// The chat line a "DATAG " payload carries; none for a notice, a refusal, or
// a text whose part before the first ":" is no acceptable name.
std::optional<ChatLine> ReadChatLine(std::string_view payload);

// The name that a registration's payload carries: the payload less its "1 ".
std::string_view RegisteredName(std::string_view payload);

// The names of a user list or forwarded registration payload. The whole
// decimal count and one separator are skipped (a count without digits is
// taken as one character), the rest is split at every "&".
std::vector<std::string> ReadUserList(std::string_view payload);

}  // namespace chat
