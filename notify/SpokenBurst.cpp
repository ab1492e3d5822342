#include "notify/SpokenBurst.h"

#include "notify/Burst.h"

namespace notify {

std::vector<std::string> SpokenBurst::Add(std::string_view line, Clock::time_point now) {
    std::vector<std::string> said;
    if (lines_ > 0 && now - last_ >= kQuiet) {
        if (std::optional<std::string> count = Take(now)) said.push_back(std::move(*count));
        lines_ = 0;
    }
    last_ = now;
    if (++lines_ <= kSpoken) said.emplace_back(line);
    return said;
}

std::optional<std::string> SpokenBurst::Take(Clock::time_point now) {
    std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) return std::nullopt;
    int unsaid = lines_ - kSpoken;
    lines_ = 0;
    return MoreUnread(unsaid);
}

std::optional<SpokenBurst::Clock::time_point> SpokenBurst::Due() const {
    if (lines_ <= kSpoken) return std::nullopt;
    return last_ + kQuiet;
}

}  // namespace notify
