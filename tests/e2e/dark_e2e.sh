#!/usr/bin/env bash
# Both programs follow the desktop's light or dark preference: the real
# xdg-desktop-portal with its GTK backend on the test's own session bus,
# reading GNOME's color-scheme from a GSettings keyfile of the test's own,
# the real Halvern and chat client in real windows. Measured on screenshots:
# a window's mean luminance, and the contrast of the transcript's text
# against its background (WCAG).
#
#   dark_e2e.sh BINDIR OUTDIR    exit 0 when every check passes
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets logs and screenshots.
# Runs in a network namespace of its own.
set -euo pipefail

if [ -z "${DARK_E2E_NAMESPACE:-}" ]; then
    export DARK_E2E_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then exec unshare -n -- bash "$0" "$@"; fi
    exec unshare -rn -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
more_tools=(dbus-daemon dbus-send gsettings python3)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS
for program in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk; do
    [ -x "$program" ] || { echo "missing $program (run ./setup.sh --test)" >&2; exit 1; }
done

# GNOME's settings in a keyfile of the test's own, which the portal's GTK
# backend reads and watches.
export XDG_CONFIG_HOME=$work/config GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME"
scheme() { gsettings set org.gnome.desktop.interface color-scheme "$1"; }

# The portal answers on the test's bus; it finds only the GTK backend.
start_portal() {
    step "session bus and the desktop portal"
    start_session_bus
    mkdir -p "$work/portals"
    cp /usr/share/xdg-desktop-portal/portals/gtk.portal "$work/portals/"
    XDG_CURRENT_DESKTOP=GNOME /usr/libexec/xdg-desktop-portal-gtk >"$out/portal-gtk.log" 2>&1 &
    pids+=($!)
    local deadline=$((SECONDS + 10))
    until dbus-send --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.impl.portal.desktop.gtk 2>/dev/null | grep -q true; do
        [ $SECONDS -ge $deadline ] && fail "the portal's GTK backend did not start: $(tail "$out/portal-gtk.log")"
        sleep 0.1
    done
    XDG_CURRENT_DESKTOP=GNOME XDG_DESKTOP_PORTAL_DIR=$work/portals /usr/libexec/xdg-desktop-portal \
        >"$out/portal.log" 2>&1 &
    pids+=($!)
    until dbus-send --print-reply=literal --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
            org.freedesktop.portal.Settings.Read string:org.freedesktop.appearance string:color-scheme \
            2>/dev/null | grep -q "uint32 1"; do
        [ $SECONDS -ge $deadline ] && fail "the portal does not say dark: $(tail "$out/portal.log")"
        sleep 0.1
    done
}

# Mean luminance (0 black .. 1 white) of window $1.
luminance() {
    shoot "$1" "$work/lum.png" 2>/dev/null || return 1
    convert "$work/lum.png" -colorspace Gray -format "%[fx:mean]" info:
}

# Waits up to $3 s until window $1's mean luminance is below (dark) or above
# (light) the bound; $2 is dark or light, $4 names it.
expect_scheme() {
    local win=$1 want=$2 start=$SECONDS deadline now value
    deadline=$(($(date +%s%N) + ${3%.*} * 1000000000 + ${3#*.} * 100000000))
    while :; do
        value=$(luminance "$win") || fail "$4: no screenshot"
        if [ "$want" = dark ]; then
            python3 -c "import sys; sys.exit(not $value < 0.3)" && break
        else
            python3 -c "import sys; sys.exit(not $value > 0.7)" && break
        fi
        now=$(date +%s%N)
        [ "$now" -ge "$deadline" ] && fail "$4: mean luminance $value, not $want"
        sleep 0.05
    done
    echo "   $4: mean luminance $value"
}

# The contrast of the text in control "$2" of window $1 against its
# background, inside the control's frame: the commonest colour is the
# background, the pixel farthest from it in luminance the text's own colour
# (glyph stems are drawn solid). No text at all measures 0.
contrast() {
    local left top width height
    read -r left top width height <<<"$2"
    shoot "$1" "$work/window.png" || return 1
    convert "$work/window.png" -crop "$((width - 8))x$((height - 8))+$((left + 4))+$((top + 4))" +repage \
        -depth 8 rgb:- |
        python3 -c '
import collections, sys
data = sys.stdin.buffer.read()
def lum(r, g, b):
    def c(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b)
pixels = collections.Counter(data[i:i + 3] for i in range(0, len(data) - 2, 3))
common = pixels.most_common(1)[0]
background = lum(*common[0])
if sum(pixels.values()) - common[1] < 50:
    print("0")
    sys.exit()
text = max((lum(*p) for p in pixels), key=lambda l: abs(l - background))
print("%.2f" % ((max(text, background) + 0.05) / (min(text, background) + 0.05)))'
}

expect_contrast() {
    local ratio
    ratio=$(contrast "$1" "$2") || fail "$3: no screenshot"
    echo "   $3: contrast $ratio:1"
    python3 -c "import sys; sys.exit(not $ratio >= 4.5)" || fail "$3: contrast $ratio:1, below 4.5:1"
}

# ---------------------------------------------------------------- the run

start_display
scheme prefer-dark
start_portal

step "dark at start: both programs"
launch_server
place "$server_win" 0 0
click "$server_win" "$SERVER_BUTTON"
connect_observer Observer
"$bin/main" >"$out/main.log" 2>&1 &
client=$!
pids+=("$client")
client_win=$(window_of "Клиент" "$client")
place "$client_win" 560 0
expect_scheme "$server_win" dark 2.0 "the server at start"
expect_scheme "$client_win" dark 2.0 "the client at start"
fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
fill "$client_win" "$CLIENT_NAME" "Alice"
click "$client_win" "$CLIENT_OK"
expect_wire "DATAG К нам подключился Alice"
raw_join Boris
raw_say Boris "Добрый вечер, Alice"
# Shown within the client's quiet time and the screen's refresh.
sleep 0.5
shoot "$client_win" "$shots/client-dark.png"
expect_contrast "$client_win" "$CLIENT_TRANSCRIPT" "the dark transcript"

step "the desktop turns light: so do both, within a second"
scheme prefer-light
expect_scheme "$client_win" light 1.0 "the client after the switch"
expect_scheme "$server_win" light 1.0 "the server after the switch"
shoot "$client_win" "$shots/client-light.png"
expect_contrast "$client_win" "$CLIENT_TRANSCRIPT" "the light transcript"

step "and dark again"
scheme prefer-dark
expect_scheme "$client_win" dark 1.0 "the client after the second switch"

step "on Plasma the toolkit's own KDE theme decides: light without Plasma's colours"
XDG_CURRENT_DESKTOP=KDE "$bin/main" >"$out/main-kde.log" 2>&1 &
kde=$!
pids+=("$kde")
kde_win=$(window_of "Клиент" "$kde")
place "$kde_win" 560 420
# Longer than the others took to turn dark at start.
sleep 2
expect_scheme "$kde_win" light 1.0 "a client on Plasma while the portal says dark"
kill "$kde"

"$bin/xwin" close "$client_win" || fail "the client's window refused WM_DELETE_WINDOW"
wait_exit "$client" 10
[ "$rc" -eq 0 ] || fail "the client ended with $rc"
[ ! -s "$out/main.log" ] || fail "the client reported: $(cat "$out/main.log")"
step "passed"
