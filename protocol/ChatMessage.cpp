/*
 * Builds and takes apart the chat's text messages, each a fixed-size tag followed by a payload.
 * Received bytes go through ReceivedText and Split, and the payload then goes to the reader for
 * its tag. Those steps return views into the caller's buffer, which must outlive them; only
 * ReadUserList copies.
 */
#include "protocol/ChatMessage.h"

#include <algorithm>
#include <cstring>

#include "protocol/UserName.h"

namespace chat {

std::string_view ReceivedText(const char* buffer, int received) {
    // Covers both a closed connection (0) and a failed receive (-1).
    if (received <= 0) return {};
    auto size = static_cast<std::size_t>(received);
    const void* nul = std::memchr(buffer, '\0', size);
    return {buffer, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : size};
}

Message Split(std::string_view text) {
    if (text.size() < kTagSize) return {};
    std::string_view tag = text.substr(0, kTagSize), payload = text.substr(kTagSize);
    if (tag == kRegisterTag) return {Tag::Register, payload};
    if (tag == kChatTag) return {Tag::Chat, payload};
    if (tag == kLeaveTag) return {Tag::Leave, payload};
    return {};
}

std::size_t FindTag(std::string_view text, std::size_t from) {
    // Adding to i, not subtracting from the size, avoids wrapping below zero for texts shorter
    // than a tag.
    for (std::size_t i = from; i + kTagSize <= text.size(); ++i) {
        // A quick filter before the comparisons; a tag starting with another letter would never be
        // found.
        if (text[i] != 'R' && text[i] != 'D') continue;
        std::string_view candidate = text.substr(i, kTagSize);
        if (candidate == kRegisterTag || candidate == kChatTag || candidate == kLeaveTag) return i;
    }
    return std::string_view::npos;
}

// The search starts at 1, so the message's own leading tag survives.
void NeutralizeInnerTags(std::string& message) {
    // A tag ends in its blank, so replacing one never makes another.
    for (std::size_t at = FindTag(message, 1); at != std::string::npos; at = FindTag(message, at + kTagSize))
        message[at + kTagSize - 1] = kNoBreakSpace;
}

static std::string Join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

std::string Registration(std::string_view name) { return Join("RGSTR 1 ", name); }
std::string ChatText(std::string_view text) { return Join(kChatTag, text); }
std::string Leave(std::string_view name) { return Join(kLeaveTag, name); }
std::string JoinNotice(std::string_view name) { return Join(kJoinNotice, name); }
std::string LeaveNotice(std::string_view name) { return Join(kLeaveNotice, name); }

// Two names give "2&anna&bert" after the tag.
std::string UserList(const std::vector<std::string>& names) {
    std::string out(kRegisterTag);
    out += std::to_string(names.size());
    for (const auto& name : names) out.append("&").append(name);
    return out;
}

std::optional<ChatLine> ReadChatLine(std::string_view payload) {
    // Only the first colon divides, so "anna:at 10:30" keeps "at 10:30" as its text.
    std::size_t colon = payload.find(':');
    if (colon == std::string_view::npos || !IsAcceptableName(payload.substr(0, colon))) return std::nullopt;
    return ChatLine{payload.substr(0, colon), payload.substr(colon + 1)};
}

// Drops the number and blank before the name: "1 anna" gives "anna".
std::string_view RegisteredName(std::string_view payload) {
    return payload.size() > 2 ? payload.substr(2) : std::string_view{};
}

std::vector<std::string> ReadUserList(std::string_view payload) {
    std::size_t digits = 0;
    while (digits < payload.size() && payload[digits] >= '0' && payload[digits] <= '9') ++digits;
    // Skips the count and one separator: 2 characters for "2&", 3 for "12&". The count is not
    // compared with the names found.
    std::size_t skip = std::max<std::size_t>(digits, 1) + 1;
    std::string_view rest = payload.size() > skip ? payload.substr(skip) : std::string_view{};

    // Starts with one name, so an empty list yields a single empty string, not an empty vector.
    std::vector<std::string> names(1);
    for (char c : rest) {
        if (c == '&')
            names.emplace_back();
        else
            names.back() += c;
    }
    return names;
}

}  // namespace chat
