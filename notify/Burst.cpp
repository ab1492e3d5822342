#include "notify/Burst.h"

#include "protocol/Cp1251.h"

namespace notify {

namespace {
constexpr auto kEllipsis = cp1251::Literal("…");
constexpr auto kMoreUnread = cp1251::Literal("и ещё ");
constexpr auto kToYou = cp1251::Literal(" — вам");
}  // namespace

std::string BodyOf(std::string_view text) {
    std::string body;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (!body.empty()) body += ' ';
            body.append(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (body.size() > kBodyLimit) body.replace(kBodyLimit - kEllipsis.size, std::string::npos, kEllipsis.view());
    return body;
}

std::string MoreUnread(int count) { return std::string(kMoreUnread.view()) + std::to_string(count); }

void Burst::Add(std::string_view sender, std::string_view text, bool addressed) {
    if (addressed || !addressed_) {
        sender_ = sender;
        text_ = text;
        addressed_ = addressed;
    }
    ++unread_;
    held_ = true;
}

std::optional<Notice> Burst::Take(Clock::time_point now) {
    std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) return std::nullopt;
    held_ = false;
    awaiting_ = true;
    lastShown_ = now;
    Notice notice{addressed_ ? sender_ + std::string(kToYou) : sender_, BodyOf(text_)};
    if (unread_ > 1) notice.body.append("\n").append(MoreUnread(unread_ - 1));
    return notice;
}

std::optional<Burst::Clock::time_point> Burst::Due() const {
    if (!held_ || awaiting_) return std::nullopt;
    if (!lastShown_) return Clock::time_point::min();
    return *lastShown_ + kInterval;
}

void Burst::Answered() { awaiting_ = false; }

void Burst::Clear() { *this = Burst(); }

}  // namespace notify
