// The lines that arrive while the chat window is in the background, as the
// one notification that tells of them: replaced rather than added to,
// updated at most once an interval, the last line always shown in the end.
// Plain logic over Windows-1251 texts: the caller keeps the time and the bus.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace notify {

// What one notification shows (Windows-1251).
struct Notice {
    std::string summary;
    std::string body;

    friend bool operator==(const Notice&, const Notice&) = default;
};

inline constexpr std::size_t kBodyLimit = 200;

// A chat text as a notification's body: its lines (broken by CR LF, CR or LF)
// joined by single blanks, empty lines left out; a longer result is cut to
// kBodyLimit characters, the last of them an ellipsis.
std::string BodyOf(std::string_view text);

// "и ещё N": the lines of a burst not shown (or spoken), N of them.
std::string MoreUnread(int count);

class Burst {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::seconds(1);

    // A line of another user arrived unread; `addressed`: it names the user.
    void Add(std::string_view sender, std::string_view text, bool addressed = false);
    // The update to show now, if one is due: the latest sender and line, and
    // "и ещё N" for the other lines unread. A line addressed to the user
    // stays shown over later lines that are not, its summary "Петя — вам". At most one per kInterval, and
    // none while the last one is still unanswered.
    std::optional<Notice> Take(Clock::time_point now);
    // When the held update falls due; none when nothing is held or the last
    // update is still unanswered.
    std::optional<Clock::time_point> Due() const;
    // The notification service answered the last update, or failed to.
    void Answered();
    // The window became active: nothing is unread, nothing held, and the
    // next line is shown at once.
    void Clear();

private:
    std::string sender_, text_;
    bool addressed_ = false;  // the line shown names the user
    int unread_ = 0;
    bool held_ = false;      // a line came after the last update
    bool awaiting_ = false;  // the last update has no answer yet
    std::optional<Clock::time_point> lastShown_;
};

}  // namespace notify
