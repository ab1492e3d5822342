/*
 * Replays lines arriving at chosen times through a SpokenBurst and compares what would be spoken,
 * and when, with an expected transcript. Time is simulated: Play passes each time point in itself,
 * so a minute-long flood runs without waiting. Before each arrival, and once after the last, Play
 * collects a count that has come due; texts returned by Add go into the same transcript.
 */
#include "notify/SpokenBurst.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Cp1251.h"

namespace {

using notify::SpokenBurst;
using namespace std::chrono_literals;

struct Case {
    // Shown in failure output; the test's own name uses the index, since GoogleTest allows no
    // spaces or punctuation there.
    const char* name;
    std::vector<int> arrivals;  // ms since the start, one line each: "1", "2", ...
    bool timer;                 // the caller's timer takes the count when due
    std::vector<std::string> said;  // "ms:text", UTF-8
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Plays the arrivals as the client does: each line added as it comes, the
// count taken when Due says (if the timer runs), before the next line.
std::vector<std::string> Play(const Case& c) {
    SpokenBurst burst;
    const SpokenBurst::Clock::time_point start{};
    std::vector<std::string> said;
    auto say = [&](SpokenBurst::Clock::time_point at, const std::string& text) {
        said.push_back(std::to_string((at - start) / 1ms) + ":" + cp1251::ToUtf8(text));
    };
    // A count due exactly at `until` is still taken, so it precedes a line arriving at that
    // moment.
    auto takeUntil = [&](SpokenBurst::Clock::time_point until) {
        std::optional<SpokenBurst::Clock::time_point> due = burst.Due();
        if (!c.timer || !due || *due > until) return;
        // The early Take must also leave the count in place, or the next Take would find nothing
        // to say.
        EXPECT_FALSE(burst.Take(*due - 1ms)) << "a count before it is due";
        if (std::optional<std::string> count = burst.Take(*due)) say(*due, *count);
        EXPECT_FALSE(burst.Take(*due)) << "a count said twice";
    };
    int n = 0;
    for (int ms : c.arrivals) {
        SpokenBurst::Clock::time_point now = start + std::chrono::milliseconds(ms);
        takeUntil(now);
        // Add may return two texts: a count still owed from the last burst, then the new line.
        for (const std::string& text : burst.Add(std::to_string(++n), now)) say(now, text);
    }
    // No arrival follows the last line, so an unbounded limit lets its count come out.
    takeUntil(SpokenBurst::Clock::time_point::max());
    return said;
}

class SpokenBursts : public ::testing::TestWithParam<Case> {};

TEST_P(SpokenBursts, say_three_lines_of_a_burst_then_one_count_when_it_is_over) {
    EXPECT_EQ(Play(GetParam()), GetParam().said);
}

// Every(40, 1500) ends at 39 * 1500 = 58500 ms, so its count is expected at 60500 and covers 40 -
// 3 = 37 lines.
std::vector<int> Every(int count, int gap) {
    std::vector<int> at;
    for (int i = 0; i < count; ++i) at.push_back(i * gap);
    return at;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SpokenBursts,
    ::testing::Values(
        Case{"three at once: all said, no count", {0, 10, 20}, true, {"0:1", "10:2", "20:3"}},
        Case{"eight at once: three, then the count 2 s after the last",
             Every(8, 10), true, {"0:1", "10:2", "20:3", "2070:и ещё 5"}},
        Case{"a conversation, 2 s apart or more: every line", {0, 2000, 4500, 9000, 9000 + 2000},
             true, {"0:1", "2000:2", "4500:3", "9000:4", "11000:5"}},
        Case{"a flood faster than speech, for a minute: one burst",
             Every(40, 1500), true, {"0:1", "1500:2", "3000:3", "60500:и ещё 37"}},
        Case{"two bursts: each has its three and its count",
             {0, 10, 20, 30, 5000, 5010, 5020, 5030, 5040}, true,
             {"0:1", "10:2", "20:3", "2030:и ещё 1", "5000:5", "5010:6", "5020:7", "7040:и ещё 2"}},
        Case{"a count still owed when the next burst begins comes before its first line",
             {0, 10, 20, 30, 40, 4000}, false, {"0:1", "10:2", "20:3", "4000:и ещё 2", "4000:6"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
