#include "notify/ActionFilter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using notify::ActionFilter;
using Kind = ActionFilter::Kind;

constexpr auto kDefault = notify::kDefaultAction;

// Notifications 7 (the burst) and 9 (the lost connection) are shown.
class ActionFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter.Hold(Kind::Chat, 7);
        filter.Hold(Kind::Lost, 9);
    }
    ActionFilter filter;
};

TEST_F(ActionFilterTest, acts_on_the_default_action_of_its_own_notifications_only) {
    EXPECT_EQ(filter.Invoked(7, kDefault), "");
    EXPECT_EQ(filter.Invoked(9, kDefault), "");
    EXPECT_EQ(filter.Invoked(7, "reply"), std::nullopt);
    EXPECT_EQ(filter.Invoked(8, kDefault), std::nullopt);  // another program's notification
    EXPECT_EQ(filter.Invoked(0, kDefault), std::nullopt);
    // A later notification of a kind takes the place of the one before.
    filter.Hold(Kind::Chat, 12);
    EXPECT_EQ(filter.Invoked(7, kDefault), std::nullopt);
    EXPECT_EQ(filter.Invoked(12, kDefault), "");
    EXPECT_EQ(filter.Invoked(9, kDefault), "");
}

TEST_F(ActionFilterTest, after_activation_nothing_shown_before_counts) {
    filter.Token(7, "t1");
    filter.Clear();
    EXPECT_EQ(filter.Invoked(7, kDefault), std::nullopt);
    EXPECT_EQ(filter.Invoked(9, kDefault), std::nullopt);
    // The token did not survive for a notification shown later under the same id.
    filter.Hold(Kind::Chat, 7);
    EXPECT_EQ(filter.Invoked(7, kDefault), "");
}

// The token goes with the action on the notification it was sent for, once.
TEST_F(ActionFilterTest, a_token_serves_the_next_action_on_its_notification_only) {
    struct Step {
        const char* what;
        std::optional<std::uint32_t> tokenFor;  // ActivationToken("tok") first, for this id
        std::uint32_t id;                       // then ActionInvoked(id, action)
        const char* action;
        std::optional<std::string> acted;       // what Invoked gives
    };
    const Step steps[] = {
        {"token, then its action", 7, 7, "default", "tok"},
        {"the same token is not used again", std::nullopt, 7, "default", ""},
        {"a token for the other notification", 9, 7, "default", ""},
        {"... is not kept for a later action on its own", std::nullopt, 9, "default", ""},
        {"a token for a notification not ours", 8, 7, "default", ""},
        {"a token before another action", 7, 7, "reply", std::nullopt},
        {"... is gone after it", std::nullopt, 7, "default", ""},
        {"a token before a foreign action", 7, 8, "default", std::nullopt},
        {"... is gone after it too", std::nullopt, 7, "default", ""},
    };
    for (const Step& s : steps) {
        if (s.tokenFor) filter.Token(*s.tokenFor, "tok");
        EXPECT_EQ(filter.Invoked(s.id, s.action), s.acted) << s.what;
    }
}

TEST_F(ActionFilterTest, the_latest_token_counts) {
    filter.Token(7, "old");
    filter.Token(7, "new");
    EXPECT_EQ(filter.Invoked(7, kDefault), "new");
}

}  // namespace
