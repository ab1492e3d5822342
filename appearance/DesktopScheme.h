// The desktop's light or dark preference, as the desktop portal tells it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance"
// "color-scheme": 1 prefers dark, 0 and 2 do not).
//
// Contract:
// - FollowDesktopScheme reads the preference once and then follows its
//   changes, setting the application's palette: DarkPalette for dark,
//   LightPalette otherwise (Palettes.h).
// - Nothing waits: the session bus is reached on a thread of its own, and
//   the portal's answer and signals arrive through Qt's queue on the main
//   thread.
// - Without a bus or a portal, or on Plasma (whose colour scheme Qt already
//   applies), the palette stays as it is, and nothing is reported.
// - Main thread, once the QApplication exists; call it once.
#pragma once

namespace appearance {

void FollowDesktopScheme();

}  // namespace appearance
