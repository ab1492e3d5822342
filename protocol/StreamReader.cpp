/*
 * Cuts a byte stream into messages at the tags, keeping state between calls: held_ is the message
 * being built, tail_ the last few bytes that may be an unfinished tag. Receive joins tail_ with
 * the new bytes and feeds the parts through Append, while Complete closes a message. The caller
 * uses Due and Expire for quiet time and calls Finish when the connection ends.
 */
#include "protocol/StreamReader.h"

#include <algorithm>

#include "protocol/ChatMessage.h"

namespace chat {

namespace {

// How many of the last bytes of `text` could be the start of a tag that the
// next receive completes.
std::size_t TagStartAtEnd(std::string_view text) {
    // At most five bytes, as a whole tag would have been found already: "DATAG hiRG" keeps "RG"
    // back.
    for (std::size_t n = std::min(text.size(), kTagSize - 1); n > 0; --n) {
        std::string_view end = text.substr(text.size() - n);
        if (kRegisterTag.starts_with(end) || kChatTag.starts_with(end) || kLeaveTag.starts_with(end)) return n;
    }
    return 0;
}

}  // namespace

StreamReader::StreamReader(std::size_t messageLimit) : limit_(std::max(messageLimit, kTagSize)) {}

StreamReader::Pieces StreamReader::Receive(std::string_view bytes, Clock::time_point now) {
    Pieces out;
    if (bytes.empty()) return out;
    last_ = now;

    std::string text = std::move(tail_);
    tail_.clear();
    text.append(bytes);

    std::size_t from = 0;
    // Bytes before a tag finish the held message; from then moves to the tag itself, so the tag's
    // bytes open the new one.
    for (std::size_t tag = FindTag(text); tag != std::string::npos; tag = FindTag(text, tag + kTagSize)) {
        Append(std::string_view(text).substr(from, tag - from), out);
        Complete(out);
        held_.emplace();
        from = tag;
    }
    std::size_t keep = TagStartAtEnd(std::string_view(text).substr(from));
    Append(std::string_view(text).substr(from, text.size() - keep - from), out);
    tail_ = text.substr(text.size() - keep);
    return out;
}

std::optional<StreamReader::Clock::time_point> StreamReader::Due() const {
    if (!held_ && tail_.empty()) return std::nullopt;
    return last_ + kQuietTime;
}

StreamReader::Pieces StreamReader::Expire(Clock::time_point now) {
    std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) return {};
    return Finish();
}

StreamReader::Pieces StreamReader::Finish() {
    Pieces out;
    // No more bytes are awaited to complete a tag, so the tail now counts as ordinary text.
    std::string tail = std::move(tail_);
    tail_.clear();
    Append(tail, out);
    Complete(out);
    return out;
}

void StreamReader::Append(std::string_view bytes, Pieces& out) {
    while (!bytes.empty()) {
        if (!held_) {
            Emit(Piece::Kind::Ignored, bytes, out);
            return;
        }
        // With a limit of 8, "DATAG hello" gives the message "DATAG he" and the ignored bytes
        // "llo".
        std::size_t take = std::min(limit_ - held_->size(), bytes.size());
        held_->append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // Nothing can be added to a full message, so it is complete now.
        if (held_->size() == limit_) Complete(out);
    }
}

void StreamReader::Complete(Pieces& out) {
    if (!held_) return;
    Emit(Piece::Kind::Message, *held_, out);
    held_.reset();
}

void StreamReader::Emit(Piece::Kind kind, std::string_view bytes, Pieces& out) {
    if (kind == Piece::Kind::Ignored && !out.empty() && out.back().kind == kind) {
        out.back().bytes.append(bytes);
        return;
    }
    out.push_back({kind, std::string(bytes)});
}

}  // namespace chat
