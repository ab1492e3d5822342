/*
 * Checks a table of notification server names and versions against ActivatesSenderItself, which is
 * expected to hold only for the exact, case-sensitive name gnome-shell with a major version below
 * 44.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "notify/ServiceTraits.h"

namespace {

struct Case {
    std::string_view name, version;
    bool itself;
};

TEST(ServiceTraits, OnlyGnomeShellBefore44ActivatesTheSenderItself) {
    // A version with no leading number, such as an empty one or x43, must give false even for
    // gnome-shell.
    const Case cases[] = {
        {"gnome-shell", "43.9", true},
        {"gnome-shell", "3.38.4", true},
        {"gnome-shell", "44.0", false},
        {"gnome-shell", "46.rc", false},
        {"gnome-shell", "", false},
        {"gnome-shell", "x43", false},
        {"Plasma", "5.27.5", false},
        {"mako", "1.7.1", false},
        {"dunst", "1.9.0", false},
        {"GNOME-Shell", "43.9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notify::ActivatesSenderItself(c.name, c.version), c.itself) << c.name << " " << c.version;
}

}  // namespace
