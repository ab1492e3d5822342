/*
 * Turns two fixed tables of colours into complete QPalettes. DarkPalette and LightPalette each
 * fill a Colors by field name and hand it to Build, which spreads the colours over the active,
 * inactive and disabled groups. The two palettes therefore differ in values alone, while the
 * treatment of disabled and inactive widgets is decided once, in Build. No state is kept: each
 * call builds a new palette.
 */
#include "appearance/Palettes.h"

#include <QColor>

namespace appearance {

namespace {

// Designated initializers must name these fields in the order declared here. A field left out of a
// table becomes a default QColor, which is invalid, so a new field needs a value in both tables.
struct Colors {
    QColor window, base, alternateBase, button, text, disabledText, placeholder, highlight, highlightedText,
        inactiveHighlight, link, linkVisited, toolTipBase, toolTipText, light, midlight, mid, dark, shadow;
};

QPalette Build(const Colors& c) {
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Window, input and button text share this choice, so disabledText has to be readable on
        // window, alternateBase and button alike.
        const QColor& text = disabled ? c.disabledText : c.text;
        palette.setColor(group, QPalette::Window, c.window);
        palette.setColor(group, QPalette::WindowText, text);
        // A disabled input field takes the window's colour, so it looks flat: in the dark palette
        // 0x1e becomes 0x2d.
        palette.setColor(group, QPalette::Base, disabled ? c.window : c.base);
        palette.setColor(group, QPalette::AlternateBase, c.alternateBase);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, c.placeholder);
        palette.setColor(group, QPalette::Button, c.button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, c.text);
        // Inactive and disabled selections share the grey. highlightedText is the same in every
        // group, so it must be readable on both highlight colours.
        palette.setColor(group, QPalette::Highlight, group == QPalette::Active ? c.highlight : c.inactiveHighlight);
        palette.setColor(group, QPalette::HighlightedText, c.highlightedText);
        palette.setColor(group, QPalette::Link, c.link);
        palette.setColor(group, QPalette::LinkVisited, c.linkVisited);
        palette.setColor(group, QPalette::ToolTipBase, c.toolTipBase);
        palette.setColor(group, QPalette::ToolTipText, c.toolTipText);
        palette.setColor(group, QPalette::Light, c.light);
        palette.setColor(group, QPalette::Midlight, c.midlight);
        palette.setColor(group, QPalette::Mid, c.mid);
        palette.setColor(group, QPalette::Dark, c.dark);
        palette.setColor(group, QPalette::Shadow, c.shadow);
    }
    return palette;
}

}  // namespace

// The tightest text pair here is disabledText on button, 0xa4 on 0x38, at about 4.7:1. A lighter
// button would need lighter disabled text to stay above 4.5:1.
QPalette DarkPalette() {
    return Build({
        .window = QColor(0x2d, 0x2d, 0x2d),
        .base = QColor(0x1e, 0x1e, 0x1e),
        .alternateBase = QColor(0x26, 0x26, 0x26),
        .button = QColor(0x38, 0x38, 0x38),
        .text = QColor(0xe8, 0xe8, 0xe8),
        .disabledText = QColor(0xa4, 0xa4, 0xa4),
        .placeholder = QColor(0xa4, 0xa4, 0xa4),
        .highlight = QColor(0x1c, 0x5a, 0xa8),
        .highlightedText = QColor(0xff, 0xff, 0xff),
        .inactiveHighlight = QColor(0x4a, 0x4a, 0x4a),
        .link = QColor(0x8a, 0xb4, 0xf8),
        .linkVisited = QColor(0xc5, 0x8a, 0xf9),
        .toolTipBase = QColor(0x3a, 0x3a, 0x3a),
        .toolTipText = QColor(0xe8, 0xe8, 0xe8),
        .light = QColor(0x50, 0x50, 0x50),
        .midlight = QColor(0x44, 0x44, 0x44),
        .mid = QColor(0x28, 0x28, 0x28),
        .dark = QColor(0x1a, 0x1a, 0x1a),
        .shadow = QColor(0x0a, 0x0a, 0x0a),
    });
}

// Disabled text, 0x66 on the 0xef window and button, has a contrast of about 5:1. The selection
// colours equal those of the dark table.
QPalette LightPalette() {
    return Build({
        .window = QColor(0xef, 0xef, 0xef),
        .base = QColor(0xff, 0xff, 0xff),
        .alternateBase = QColor(0xf7, 0xf7, 0xf7),
        .button = QColor(0xef, 0xef, 0xef),
        .text = QColor(0x00, 0x00, 0x00),
        .disabledText = QColor(0x66, 0x66, 0x66),
        .placeholder = QColor(0x66, 0x66, 0x66),
        .highlight = QColor(0x1c, 0x5a, 0xa8),
        .highlightedText = QColor(0xff, 0xff, 0xff),
        .inactiveHighlight = QColor(0x4a, 0x4a, 0x4a),
        .link = QColor(0x00, 0x4a, 0xad),
        .linkVisited = QColor(0x6a, 0x1b, 0x9a),
        .toolTipBase = QColor(0xff, 0xff, 0xdc),
        .toolTipText = QColor(0x00, 0x00, 0x00),
        .light = QColor(0xff, 0xff, 0xff),
        .midlight = QColor(0xca, 0xca, 0xca),
        .mid = QColor(0xb8, 0xb8, 0xb8),
        .dark = QColor(0x9f, 0x9f, 0x9f),
        .shadow = QColor(0x76, 0x76, 0x76),
    });
}

}  // namespace appearance
