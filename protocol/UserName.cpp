/*
 * Decides which names may enter the chat and renders any name readably for the log.
 */
#include "protocol/UserName.h"

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"

namespace chat {

bool IsAcceptableName(std::string_view name) {
    if (name.size() > kNameLimit) return false;
    // "&" separates the names of a user list and ":" ends the sender in a chat line, so either
    // would shift where a reader cuts.
    for (char c : name)
        if (!cp1251::IsShown(static_cast<unsigned char>(c)) || c == '&' || c == ':') return false;
    if (FindTag(name) != std::string_view::npos) return false;
    // Blanks at the ends do not show: "Ann " would pass for "Ann".
    for (char blank : {' ', kNoBreakSpace})
        if (name.starts_with(blank) || name.ends_with(blank)) return false;
    // The join notice is 18 bytes long, so a name could hold it within the 19 allowed.
    return !name.starts_with(kJoinNotice.view()) && !name.starts_with(kLeaveNotice.view());
}

std::string VisibleName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string_view shown = name.substr(0, kVisibleNameLimit);
    std::string out = "\"";
    for (char c : shown) {
        auto byte = static_cast<unsigned char>(c);
        if (!cp1251::IsShown(byte) || c == kNoBreakSpace) {
            out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
        } else {
            // Escaped so that a name holding the four characters \x98 differs in the log from one
            // holding the byte 0x98.
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
    }
    out += '"';
    if (shown.size() < name.size()) out.append("... (").append(std::to_string(name.size())).append(" bytes)");
    return out;
}

}  // namespace chat
