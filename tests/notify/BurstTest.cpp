#include "notify/Burst.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/Cp1251.h"

namespace notify {

void PrintTo(const Notice& n, std::ostream* os) {
    *os << "{\"" << cp1251::ToUtf8(n.summary) << "\", \"" << cp1251::ToUtf8(n.body) << "\"}";
}

}  // namespace notify

namespace {

using notify::Burst;
using notify::Notice;
using namespace std::chrono_literals;

const std::string kEllipsis(cp1251::Literal("…").view());

// A line's text and "и ещё n" below it.
std::string WithMore(std::string text, int n) {
    return text.append("\n").append(cp1251::Literal("и ещё ").view()).append(std::to_string(n));
}

TEST(NotificationBody, lines_joined_by_blanks_and_cut_at_200_characters) {
    struct Case {
        std::string text, body;
    };
    const Case cases[] = {
        {"hello", "hello"},
        {"a\r\nb", "a b"},
        {"a\nb\rc", "a b c"},
        {"\r\na\r\n\r\nb\r\n", "a b"},  // empty lines add no blanks
        {"", ""},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(250, 'x'), std::string(199, 'x') + kEllipsis},
        {std::string(199, 'x') + "\r\ny", std::string(199, 'x') + kEllipsis},  // cut after joining
    };
    for (const auto& c : cases) EXPECT_EQ(notify::BodyOf(c.text), c.body) << c.text;
}

class BurstTest : public ::testing::Test {
protected:
    Burst burst;
    const Burst::Clock::time_point t0 = Burst::Clock::now();
};

TEST_F(BurstTest, a_first_line_is_shown_at_once) {
    burst.Add("Boris", "hi\r\nthere");
    EXPECT_EQ(burst.Take(t0), (Notice{"Boris", "hi there"}));
    EXPECT_EQ(burst.Due(), std::nullopt);
    EXPECT_EQ(burst.Take(t0 + 5s), std::nullopt);  // shown once, nothing since
}

// Five lines within the interval: the first at once, then the latest with
// the count of the others when the interval is over, and nothing more.
TEST_F(BurstTest, a_burst_is_one_update_a_second_and_its_last_line_is_shown) {
    burst.Add("Boris", "1");
    ASSERT_EQ(burst.Take(t0), (Notice{"Boris", "1"}));
    burst.Answered();
    burst.Add("Ann", "2");
    burst.Add("Boris", "3");
    EXPECT_EQ(burst.Take(t0 + 400ms), std::nullopt);
    burst.Add("Ann", "4");
    burst.Add("Cid", "5");
    EXPECT_EQ(burst.Due(), t0 + Burst::kInterval);
    EXPECT_EQ(burst.Take(t0 + 999ms), std::nullopt);
    EXPECT_EQ(burst.Take(t0 + 1s), (Notice{"Cid", WithMore("5", 4)}));
    burst.Answered();
    EXPECT_EQ(burst.Due(), std::nullopt);
    // A line after a quiet spell is shown at once, the count going on.
    burst.Add("Ann", "6");
    EXPECT_EQ(burst.Take(t0 + 3s), (Notice{"Ann", WithMore("6", 5)}));
}

// An update waits for the answer to the one before, so that it can replace it.
TEST_F(BurstTest, no_update_while_the_last_is_unanswered) {
    burst.Add("Boris", "1");
    ASSERT_TRUE(burst.Take(t0));
    burst.Add("Boris", "2");
    EXPECT_EQ(burst.Due(), std::nullopt);
    EXPECT_EQ(burst.Take(t0 + 10s), std::nullopt);
    burst.Answered();
    EXPECT_EQ(burst.Due(), t0 + Burst::kInterval);
    EXPECT_EQ(burst.Take(t0 + 10s), (Notice{"Boris", WithMore("2", 1)}));
}

// A line that names the user says so, and later lines that do not leave it shown.
TEST_F(BurstTest, a_line_addressed_to_the_user_stays_shown_and_says_so) {
    const std::string toYou(cp1251::Literal(" — вам").view());
    burst.Add("Boris", "1");
    burst.Add("Ann", "Sasha, 2", true);
    burst.Add("Cid", "3");
    EXPECT_EQ(burst.Take(t0), (Notice{"Ann" + toYou, WithMore("Sasha, 2", 2)}));
    burst.Answered();
    burst.Add("Cid", "Sasha? 4", true);
    EXPECT_EQ(burst.Take(t0 + 1s), (Notice{"Cid" + toYou, WithMore("Sasha? 4", 3)}));
    burst.Answered();
    burst.Clear();
    burst.Add("Boris", "5");
    EXPECT_EQ(burst.Take(t0 + 2s), (Notice{"Boris", "5"}));
}

TEST_F(BurstTest, activation_forgets_the_unread_and_the_interval) {
    burst.Add("Boris", "1");
    ASSERT_TRUE(burst.Take(t0));
    burst.Add("Boris", "2");
    burst.Clear();
    EXPECT_EQ(burst.Due(), std::nullopt);
    EXPECT_EQ(burst.Take(t0 + 2s), std::nullopt);
    // Unanswered before the activation or not, the next line is shown at once, alone.
    burst.Add("Ann", "3");
    EXPECT_EQ(burst.Take(t0 + 100ms), (Notice{"Ann", "3"}));
}

}  // namespace
