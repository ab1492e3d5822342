#include "transcript/LinkFinder.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>

namespace transcript {
namespace {

constexpr std::u16string_view kWww = u"www.";
struct Scheme {
    std::u16string_view prefix;  // lower case, as it is matched
    std::string_view opened;     // what the target starts with
    bool mail;
};
constexpr Scheme kSchemes[] = {
    {u"https://", "https://", false},
    {u"http://", "http://", false},
    {u"mailto:", "mailto:", true},
    {kWww, "http://", false},
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i]) return false;
    return true;
}

UChar32 CodePointAt(std::u16string_view text, std::size_t at) {
    UChar32 c;
    std::size_t i = at;
    U16_NEXT(text.data(), i, text.size(), c);
    return c;
}

UChar32 CodePointBefore(std::u16string_view text, std::size_t at) {
    UChar32 c;
    std::size_t i = at;
    U16_PREV(text.data(), 0, i, c);
    return c;
}

// Where an address may begin: not inside a word or another address. After
// a colon it may ("Вася:https://..." is a sender's line).
bool AtWordStart(std::u16string_view text, std::size_t at) {
    if (at == 0) return true;
    const UChar32 c = CodePointBefore(text, at);
    return !u_isalnum(c) && c != u'.' && c != u'/' && c != u'@' && c != u'-' && c != u'_' && c != u'%';
}

// What ends an address: blanks, controls, what no address holds, and
// invisible characters that could reorder or hide what is shown.
bool EndsAddress(UChar32 c) {
    return u_isUWhiteSpace(c) || u_isspace(c) || u_iscntrl(c) || c == u'<' || c == u'>' || c == u'"' ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool Trailing(char16_t c) {
    return std::u16string_view(u".,;:!?'\"«»…").find(c) != std::u16string_view::npos;
}

// Leaves a closing bracket the address opened ("/wiki/A_(B)") and drops
// one it did not, with the punctuation after it.
std::size_t TrimEnd(std::u16string_view candidate) {
    std::size_t end = candidate.size();
    while (end > 0) {
        const char16_t c = candidate[end - 1];
        if (Trailing(c)) {
            --end;
            continue;
        }
        const char16_t open = c == u')' ? u'(' : c == u']' ? u'[' : c == u'}' ? u'{' : 0;
        if (open == 0) break;
        const auto inside = candidate.substr(0, end);
        if (std::count(inside.begin(), inside.end(), open) >= std::count(inside.begin(), inside.end(), c)) break;
        --end;
    }
    return end;
}

void AppendUtf8(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Path, query and fragment as a browser sends them: what is not plain
// ASCII of an address percent-encoded from UTF-8 ("%" stays: it may
// already encode).
std::string Encode(std::u16string_view part) {
    static constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
    std::string out;
    for (std::size_t i = 0; i < part.size();) {
        UChar32 c;
        U16_NEXT(part.data(), i, part.size(), c);
        if (c < 0x80 && c > 0x20 && kUnsafe.find(static_cast<char>(c)) == std::string_view::npos) {
            out += static_cast<char>(c);
            continue;
        }
        std::string bytes;
        AppendUtf8(bytes, c);
        for (unsigned char b : bytes) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The host as the network knows it (UTS #46, punycode), or nothing if IDNA refuses it.
std::optional<std::string> AsciiHost(std::u16string_view host) {
    if (host.empty()) return std::nullopt;
    UErrorCode error = U_ZERO_ERROR;
    static UIDNA* const idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI |
                                                   UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES,
                                               &error);
    if (idna == nullptr) return std::nullopt;
    std::string utf8;
    for (std::size_t i = 0; i < host.size();) {
        UChar32 c;
        U16_NEXT(host.data(), i, host.size(), c);
        AppendUtf8(utf8, c);
    }
    error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    char out[256];  // a host name is at most 253 bytes
    const int32_t length = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), out,
                                                  sizeof out, &info, &error);
    if (U_FAILURE(error) || info.errors != 0 || length <= 0) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(length));
}

// Whether a label of the host mixes scripts ("аpple" with a Cyrillic "а"):
// ICU's spoof checker at its highly restrictive level, label by label, so
// that "пример.com" is one script per label and passes.
bool MixesScripts(std::u16string_view host) {
    UErrorCode error = U_ZERO_ERROR;
    static USpoofChecker* const checker = [] {
        UErrorCode e = U_ZERO_ERROR;
        USpoofChecker* c = uspoof_open(&e);
        if (U_FAILURE(e)) return static_cast<USpoofChecker*>(nullptr);
        uspoof_setChecks(c, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS, &e);
        uspoof_setRestrictionLevel(c, USPOOF_HIGHLY_RESTRICTIVE);
        return U_FAILURE(e) ? nullptr : c;
    }();
    if (checker == nullptr) return true;  // unknown: shown as doubtful
    for (std::size_t begin = 0; begin <= host.size();) {
        std::size_t end = std::min(host.find(u'.', begin), host.size());
        const std::u16string_view label = host.substr(begin, end - begin);
        error = U_ZERO_ERROR;
        const int32_t result = uspoof_check2(checker, reinterpret_cast<const UChar*>(label.data()),
                                             static_cast<int32_t>(label.size()), nullptr, &error);
        if (U_FAILURE(error) || result != 0) return true;
        begin = end + 1;
    }
    return false;
}

// The link that begins at `at` with `scheme`, if the text there is one.
std::optional<Link> ReadLink(std::u16string_view text, std::size_t at, const Scheme& scheme) {
    std::size_t end = at;
    while (end < text.size()) {
        const UChar32 c = CodePointAt(text, end);
        if (EndsAddress(c)) break;
        end += U16_LENGTH(c);
    }
    const std::u16string_view shown = text.substr(at, TrimEnd(text.substr(at, end - at)));
    const bool www = scheme.prefix == kWww;
    const std::u16string_view rest = shown.substr(www ? 0 : scheme.prefix.size());

    Link link{static_cast<std::int32_t>(at), static_cast<std::int32_t>(shown.size()), std::string(scheme.opened), {},
              false};
    if (scheme.mail) {
        const std::size_t query = std::min(rest.find(u'?'), rest.size());
        const std::u16string_view address = rest.substr(0, query);
        const std::size_t atSign = address.rfind(u'@');
        if (atSign == std::u16string_view::npos || atSign == 0) return std::nullopt;
        const std::u16string_view domain = address.substr(atSign + 1);
        std::optional<std::string> host = AsciiHost(domain);
        if (!host) return std::nullopt;
        link.host = *host;
        link.mixedScripts = MixesScripts(domain);
        link.target += Encode(address.substr(0, atSign)) + "@" + *host + Encode(rest.substr(query));
        return link;
    }
    const std::size_t pathAt = std::min(rest.find_first_of(u"/?#"), rest.size());
    const std::u16string_view authority = rest.substr(0, pathAt);
    if (authority.find(u'@') != std::u16string_view::npos) return std::nullopt;
    std::u16string_view domain = authority, port;
    if (const std::size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
        domain = authority.substr(0, colon);
        port = authority.substr(colon);
        if (port.size() < 2 || !std::all_of(port.begin() + 1, port.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
    }
    if (www && domain.size() <= kWww.size()) return std::nullopt;
    std::optional<std::string> host = AsciiHost(domain);
    if (!host) return std::nullopt;
    link.host = *host;
    link.mixedScripts = MixesScripts(domain);
    link.target += *host + Encode(port) + Encode(rest.substr(pathAt));
    return link;
}

}  // namespace

std::vector<Link> FindLinks(std::u16string_view text) {
    std::vector<Link> links;
    for (std::size_t at = 0; at < text.size();) {
        std::optional<Link> link;
        if (AtWordStart(text, at))
            for (const Scheme& scheme : kSchemes)
                if (StartsWithFolded(text.substr(at), scheme.prefix)) {
                    link = ReadLink(text, at, scheme);
                    break;
                }
        if (link) {
            at += static_cast<std::size_t>(link->length);
            links.push_back(std::move(*link));
        } else {
            ++at;
        }
    }
    return links;
}

}  // namespace transcript
