// The addresses in a line of text that may be opened: http://, https://,
// mailto: and ones that begin with "www.". Every other scheme (file:, smb:,
// javascript:, data:, ...) is not an address here, nor is one whose host
// IDNA refuses or that names a user before its host (the "user@" that makes
// "http://bank.ru@evil.ru/" look like another host). Closing punctuation
// after an address is not part of it, nor is a bracket it did not open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transcript {

struct Link {
    std::int32_t start, length;  // what shows as the link, in UTF-16 units of the text
    std::string target;          // what is opened: ASCII, the host in punycode, the rest percent-encoded
    std::string host;            // the host as the network knows it (punycode)
    bool mixedScripts = false;   // a label of its host mixes scripts: it looks like another host
    friend bool operator==(const Link&, const Link&) = default;
};

std::vector<Link> FindLinks(std::u16string_view text);

}  // namespace transcript
