#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <cmath>

#include "appearance/Palettes.h"

namespace {

// WCAG 2 relative luminance and contrast ratio.
double Luminance(const QColor& color) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Pair {
    QPalette::ColorRole text, background;
    const char* where;
};

// Each text as the toolkit draws it: transcript and input box (Text on Base,
// PlaceholderText), list (Text, HighlightedText on Highlight), labels and
// the log's frame (WindowText on Window), buttons, links, tool tips.
const Pair kPairs[] = {
    {QPalette::Text, QPalette::Base, "transcript, input box, list, log"},
    {QPalette::Text, QPalette::AlternateBase, "alternate rows"},
    {QPalette::PlaceholderText, QPalette::Base, "placeholder"},
    {QPalette::WindowText, QPalette::Window, "labels"},
    {QPalette::ButtonText, QPalette::Button, "buttons"},
    {QPalette::HighlightedText, QPalette::Highlight, "the selected"},
    {QPalette::Link, QPalette::Base, "links"},
    {QPalette::LinkVisited, QPalette::Base, "visited links"},
    {QPalette::ToolTipText, QPalette::ToolTipBase, "tool tips"},
};

TEST(Palettes, EveryTextKeepsContrastInEveryGroup) {
    struct Named {
        const char* name;
        QPalette palette;
    };
    for (const Named& p : {Named{"dark", appearance::DarkPalette()}, Named{"light", appearance::LightPalette()}})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const Pair& pair : kPairs)
                EXPECT_GE(Contrast(p.palette.color(group, pair.text), p.palette.color(group, pair.background)), 4.5)
                    << p.name << " palette, group " << group << ": " << pair.where;
}

TEST(Palettes, DarkIsDarkAndLightIsLight) {
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        EXPECT_LT(Luminance(appearance::DarkPalette().color(role)), 0.05) << role;
        EXPECT_GT(Luminance(appearance::LightPalette().color(role)), 0.8) << role;
    }
}

// The disabled look must differ from the enabled one, or a disabled button
// would read as usable.
TEST(Palettes, DisabledTextDiffersFromEnabled) {
    for (const QPalette& p : {appearance::DarkPalette(), appearance::LightPalette()})
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role)) << role;
}

}  // namespace
