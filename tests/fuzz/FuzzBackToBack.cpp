// A client's splitting of two server messages that arrived in one receive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "protocol/ChatMessage.h"

namespace {

void CheckPieces(std::string_view text) {
    std::vector<std::string_view> pieces = chat::SplitBackToBack(text);
    FUZZ_CHECK(pieces.size() == 1 || pieces.size() == 2);

    std::string joined;
    for (std::string_view piece : pieces) joined.append(piece);
    FUZZ_CHECK(joined == text);
    if (pieces.size() == 1) return;

    // A split is made only between a notice and the message that follows it.
    for (std::string_view piece : pieces) {
        FUZZ_CHECK(!piece.empty());
        FUZZ_CHECK(chat::Split(piece).tag != chat::Tag::None);
    }
    FUZZ_CHECK(chat::Split(pieces[0]).tag == chat::Tag::Chat);
    std::string_view notice = chat::Split(pieces[0]).payload;
    chat::Message second = chat::Split(pieces[1]);
    if (second.tag == chat::Tag::Leave) {
        FUZZ_CHECK(notice == chat::LeaveNotice(second.payload));
    } else {
        FUZZ_CHECK(second.tag == chat::Tag::Register);
        FUZZ_CHECK(notice.starts_with(chat::kJoinNotice));
        std::string name(notice.substr(chat::kJoinNotice.size));
        FUZZ_CHECK(second.payload.ends_with("&" + name) || second.payload == "1 " + name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckPieces(input);

    // Whatever the name, the two messages that the server sends back to back
    // come apart where they were joined.
    std::string name(input.substr(0, input.find('\0')));
    auto expectSplit = [&](const std::string& first, const std::string& second) {
        std::string both = first + second;
        CheckPieces(both);
        std::vector<std::string_view> pieces = chat::SplitBackToBack(both);
        FUZZ_CHECK(pieces.size() == 2 && pieces[0] == first && pieces[1] == second);
    };
    expectSplit(chat::ChatText(chat::LeaveNotice(name)), chat::Leave(name));
    // A name that holds "RGSTR " can make an earlier cut look certain too (a
    // join notice of a shorter name, then a list ending in it): only names
    // without it are bound to come apart at the join.
    if (name.find(chat::kRegisterTag) == std::string::npos) {
        expectSplit(chat::ChatText(chat::JoinNotice(name)), chat::Registration(name));
        // A list is taken as certain only when its count matches its pieces.
        if (name.find('&') == std::string::npos)
            expectSplit(chat::ChatText(chat::JoinNotice(name)), chat::UserList({"A", "", name}));
    }
    return 0;
}
