#!/usr/bin/env bash
# Installs what is missing on Debian 12 (as root, or through sudo); quiet when
# nothing is.
#   ./setup.sh          building and running the two programs
#   ./setup.sh --demo   also the virtual display that ./run.sh uses with no display
#   ./setup.sh --test   everything the tests and the package need
set -euo pipefail

packages=(
  cmake g++ make                      # build
  qt6-base-dev                        # window toolkit (Widgets, xcb and offscreen platforms, D-Bus)
  libicu-dev                          # names that look alike (confusable skeletons)
  libxcb1-dev                         # the focus on a display without a window manager
  qt6-wayland                         # both programs native on a Wayland desktop (else they abort there)
  libwayland-dev wayland-protocols    # attention on Wayland: wayland-client, wayland-scanner, xdg-activation-v1
  qt6-base-private-dev                # Qt's native interface, which hands over the Wayland display
  libavahi-client-dev pkg-config      # finding the server on the local network (DNS-SD)
  libcanberra-dev                     # the client's sound for a line in the background
  qt6-translations-l10n               # Qt's own menus and dialogs in Russian
  fonts-dejavu-core                   # Cyrillic glyphs on a bare machine
  libhunspell-dev hunspell-ru hunspell-en-us  # the input box's spelling: Hunspell, Russian and English dictionaries
)
demo=(
  xvfb xdotool imagemagick            # windows on a virtual display, driven and photographed
  libx11-dev                          # xwin, the helper that finds and closes those windows
)
tests=(
  libgtest-dev                        # tests
  tesseract-ocr tesseract-ocr-rus     # reading the windows back (Latin and Cyrillic)
  desktop-file-utils                  # desktop-file-validate
  clang libclang-rt-14-dev            # libFuzzer targets
  dpkg-dev file appstream             # the package: cpack -G DEB, shlibdeps, metainfo check
  nftables                            # peers made to vanish inside a test's own network namespace
  dunst dbus-daemon dbus-bin          # a notification server on a private session bus, dunstctl
  openbox x11-utils                   # an X11 window manager for the notifications' test; xprop reads its state
  avahi-daemon avahi-utils dbus iproute2  # a real DNS-SD daemon, its bus and a veth pair in a namespace
  lintian devscripts                  # the package's checkers: lintian, hardening-check
  sway wtype grim mako-notifier       # a real Wayland compositor, keys typed there, its screen, notifications
  librust-wayland-protocols-dev       # the only Debian package with the XML of wlpointer's protocol
  g++-aarch64-linux-gnu               # the protocol built for arm64: hardening flags a compiler lacks stay out
  at-spi2-core python3-pyatspi libglib2.0-bin  # the accessibility bus, a reader's view of it (pyatspi, gdbus)
  faketime                            # the transcript's date line, with the clock started just before midnight
  xdg-utils                           # the real xdg-open that the transcript's links start
)
# A real screen reader that speaks into a file: without recommends, which
# would bring voices, sound and braille daemons the tests do without. GNOME
# Shell headless with its notification daemon (gjs); the desktop portal with
# its GTK backend and GNOME's settings schemas (the dark palette); a sound
# server with a null sink, its recorder (parec, pactl), libcanberra's
# PulseAudio backend and the sound theme: the same, without the rest of a
# desktop.
quiet_tests=(orca speech-dispatcher
  gnome-shell gjs
  xdg-desktop-portal xdg-desktop-portal-gtk gsettings-desktop-schemas
  pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop)

# Recommended packages (a GTK theme for Qt, Ghostscript for ImageMagick...)
# only slow a first run down; the tests take them as they come.
apt_options=(--no-install-recommends)
quiet=()
case ${1:-} in
  "") ;;
  --demo) packages+=("${demo[@]}") ;;
  --test) packages+=("${demo[@]}" "${tests[@]}"); apt_options=(); quiet=("${quiet_tests[@]}") ;;
  *) echo "usage: $0 [--demo|--test]" >&2; exit 2 ;;
esac

# The packages of "$@" not installed yet.
not_installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_quiet < <(not_installed ${quiet[@]+"${quiet[@]}"})
[ ${#missing[@]} -eq 0 ] && [ ${#missing_quiet[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]} ${missing_quiet[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq ${apt_options[@]+"${apt_options[@]}"} "${missing[@]}" >/dev/null
fi
if [ ${#missing_quiet[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing_quiet[@]}" >/dev/null
fi
