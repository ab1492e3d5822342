// Reading a user list or forwarded registration, and composing one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/ChatMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view payload(reinterpret_cast<const char*>(data), size);

    // Any payload: the names are the rest after count and separator, cut at every "&".
    std::vector<std::string> names = chat::ReadUserList(payload);
    FUZZ_CHECK(!names.empty());
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        FUZZ_CHECK(names[i].find('&') == std::string::npos);
        if (i > 0) joined += '&';
        joined += names[i];
    }
    std::size_t digits = 0;
    while (digits < payload.size() && payload[digits] >= '0' && payload[digits] <= '9') ++digits;
    std::size_t skip = (digits > 0 ? digits : 1) + 1;
    FUZZ_CHECK(joined == (payload.size() > skip ? payload.substr(skip) : std::string_view{}));

    // The same bytes read as names (cut at newlines): what the server composes reads back whole.
    std::vector<std::string> sent(1);
    for (char c : payload) {
        if (c == '\n')
            sent.emplace_back();
        else if (c != '&')
            sent.back() += c;
    }
    std::string list = chat::UserList(sent);
    FUZZ_CHECK(chat::Split(list).tag == chat::Tag::Register);
    FUZZ_CHECK(chat::ReadUserList(chat::Split(list).payload) == sent);

    // A registration forwarded to others reads as the one name it carries.
    std::string registration = chat::Registration(sent.front());
    chat::Message message = chat::Split(registration);
    FUZZ_CHECK(message.tag == chat::Tag::Register);
    FUZZ_CHECK(chat::RegisteredName(message.payload) == sent.front());
    FUZZ_CHECK(chat::ReadUserList(message.payload) == std::vector<std::string>{sent.front()});
    return 0;
}
