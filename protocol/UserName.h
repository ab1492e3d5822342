// Which names a server accepts at registration. A name shows in every list,
// notice and chat line, so it must fit a client's name field and list table
// and must not make a line pass for another user's or the server's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chat {

// Bytes of a name; also what a client's name field holds.
inline constexpr std::size_t kNameLimit = 19;

// At most kNameLimit bytes; no "&", ":", tag or byte that does not show
// (cp1251::IsShown: controls, DEL, the soft hyphen, the unassigned 0x98), so
// "Ann" with a hidden mark cannot pass for "Ann"; neither beginning nor
// ending with a blank or a no-break space; not beginning with the text of a
// join or leave notice. The empty name is acceptable. (Which names are one
// user's is names/LookAlike.h.)
bool IsAcceptableName(std::string_view name);

// Bytes of a name that VisibleName shows before it gives only the length.
inline constexpr std::size_t kVisibleNameLimit = 100;

// A name for the log, in double quotes, so that blanks at its ends show:
// bytes that do not show and the no-break space as \xNN, '\' and '"' escaped;
// a longer name is cut at kVisibleNameLimit bytes: "..."... (N bytes).
std::string VisibleName(std::string_view name);

}  // namespace chat
