// One receive's bytes -> the message text -> tag and payload.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "protocol/ChatMessage.h"

namespace {

std::string_view TagText(chat::Tag tag) {
    switch (tag) {
        case chat::Tag::Register: return chat::kRegisterTag;
        case chat::Tag::Chat: return chat::kChatTag;
        case chat::Tag::Leave: return chat::kLeaveTag;
        case chat::Tag::None: break;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string_view text = chat::ReceivedText(bytes, static_cast<int>(size));

    // The text is the received bytes up to the first NUL, in place.
    FUZZ_CHECK(size == 0 || text.data() == bytes);
    FUZZ_CHECK(text.size() <= size);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    FUZZ_CHECK(text.size() == size || bytes[text.size()] == '\0');
    FUZZ_CHECK(chat::ReceivedText(bytes, 0).empty() && chat::ReceivedText(bytes, -1).empty());

    chat::Message message = chat::Split(text);
    if (message.tag == chat::Tag::None) {
        // Nothing that begins with a tag may be ignored.
        FUZZ_CHECK(!text.starts_with(chat::kRegisterTag) && !text.starts_with(chat::kChatTag) &&
                   !text.starts_with(chat::kLeaveTag));
        FUZZ_CHECK(message.payload.empty());
    } else {
        // Tag and payload are the text, cut after its sixth byte.
        FUZZ_CHECK(text.size() >= chat::kTagSize);
        FUZZ_CHECK(text.substr(0, chat::kTagSize) == TagText(message.tag));
        FUZZ_CHECK(message.payload.data() == text.data() + chat::kTagSize);
        FUZZ_CHECK(message.payload.size() == text.size() - chat::kTagSize);
    }
    return 0;
}
