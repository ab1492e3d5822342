// The two palettes the programs take when the desktop states a colour-scheme
// preference. In both, every text role keeps a contrast of at least 4.5:1
// (WCAG) against the background it is drawn on, in every colour group: the
// disabled and the selected included.
#pragma once

#include <QPalette>

namespace appearance {

QPalette DarkPalette();
QPalette LightPalette();

}  // namespace appearance
