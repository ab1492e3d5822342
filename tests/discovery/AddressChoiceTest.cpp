// What an untouched address box shows after each change of the servers found.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "discovery/AddressChoice.h"

using discovery::AddressChoice;
using discovery::FoundServer;

namespace {

const FoundServer kReal{"10.0.0.1", "Halvern — office", 3};
const FoundServer kRealRenamed{"10.0.0.1", "Halvern — office #2", 4};
const FoundServer kOther{"10.0.0.2", "Halvern — lab", 0};
const FoundServer kThird{"10.0.0.3", "Halvern — x", 1};

struct Step {
    std::vector<FoundServer> now;
    std::string shown;
    bool mustChoose;
    // Counts the distinct addresses of this step's list alone, whereas mustChoose stays true once
    // two have been seen: after {kReal, kOther}, an empty list expects 0 and still true.
    std::size_t offered;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

// gtest finds this through the namespace of Case and prints the description for a failing case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class AddressChoiceSteps : public ::testing::TestWithParam<Case> {};

TEST_P(AddressChoiceSteps, shows_one_server_alone_and_the_start_text_once_two_were_seen) {
    AddressChoice choice("127.0.0.1");
    EXPECT_EQ(choice.Shown(), "127.0.0.1");
    int n = 0;
    for (const Step& step : GetParam().steps) {
        choice.Offer(step.now);
        // Scoped to the loop body, so a failed check names its own step, counted from 1.
        SCOPED_TRACE("after step " + std::to_string(++n));
        EXPECT_EQ(choice.Shown(), step.shown);
        EXPECT_EQ(choice.MustChoose(), step.mustChoose);
        EXPECT_EQ(choice.Offered(), step.offered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, AddressChoiceSteps,
    ::testing::Values(
        Case{"nothing found", {{{}, "127.0.0.1", false, 0}}},
        Case{"one server", {{{kReal}, "10.0.0.1", false, 1}}},
        Case{"one server that withdraws stays shown", {{{kReal}, "10.0.0.1", false, 1}, {{}, "10.0.0.1", false, 0}}},
        Case{"one server announcing again under another name is one",
             {{{kReal}, "10.0.0.1", false, 1}, {{}, "10.0.0.1", false, 0}, {{kRealRenamed}, "10.0.0.1", false, 1},
              {{kReal, kRealRenamed}, "10.0.0.1", false, 1}}},
        Case{"two at once", {{{kReal, kOther}, "127.0.0.1", true, 2}}},
        Case{"a second one appears",
             {{{kReal}, "10.0.0.1", false, 1}, {{kReal, kOther}, "127.0.0.1", true, 2}}},
        Case{"the first withdraws after a second appeared",
             {{{kReal}, "10.0.0.1", false, 1}, {{kReal, kOther}, "127.0.0.1", true, 2},
              {{kOther}, "127.0.0.1", true, 1}}},
        Case{"the shown one goes and another comes: never the other's address",
             {{{kReal}, "10.0.0.1", false, 1}, {{}, "10.0.0.1", false, 0}, {{kOther}, "127.0.0.1", true, 1}}},
        Case{"all go and one of them comes back alone",
             {{{kReal, kOther}, "127.0.0.1", true, 2}, {{}, "127.0.0.1", true, 0},
              {{kReal}, "127.0.0.1", true, 1}}},
        Case{"a third", {{{kReal, kOther}, "127.0.0.1", true, 2}, {{kReal, kOther, kThird}, "127.0.0.1", true, 3}}}));

}  // namespace
