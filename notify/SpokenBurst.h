// The lines told to a screen reader as they arrive, kept short when many
// come at once: the first kSpoken lines of a burst are said whole, the rest
// only counted, and the count ("и ещё N") is said once the burst is over.
// A burst is a run of lines each within kQuiet of the one before: a stream
// faster than speech can follow is one burst however long it runs, so a
// flood costs kSpoken lines and one count. Plain logic over Windows-1251
// texts: the caller keeps the time and does the saying.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notify {

class SpokenBurst {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSpoken = 3;
    // About what a short line takes to say.
    static constexpr Clock::duration kQuiet = std::chrono::seconds(2);

    // A line arrived: what to say now, in order. The count of the burst
    // before comes first if it is still owed; then the line itself, unless
    // kSpoken lines of this burst were said already.
    std::vector<std::string> Add(std::string_view line, Clock::time_point now);
    // The count of the lines left unsaid, once the burst has been quiet for
    // kQuiet; said once.
    std::optional<std::string> Take(Clock::time_point now);
    // When Take has the count; none while nothing is owed.
    std::optional<Clock::time_point> Due() const;

private:
    int lines_ = 0;  // of the burst so far
    Clock::time_point last_{};
};

}  // namespace notify
