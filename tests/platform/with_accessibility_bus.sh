#!/usr/bin/env bash
# Runs an in-process accessibility test on a virtual display and a session
# bus of its own, twice: the WithoutReader cases with no accessibility bus
# (a desktop where no assistive technology runs), then the WithReader cases
# once at-spi's bus runs and says a screen reader is on (as Orca's start
# leaves it).
#   with_accessibility_bus.sh TEST_BINARY
set -euo pipefail
test=${1:?test binary}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>"$work/dbus.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
[ -s "$work/bus" ] || { echo "the session bus did not start: $(cat "$work/dbus.log")" >&2; exit 1; }

export DISPLAY=":$(cat "$work/display")" DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
unset AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
"$test" --gtest_filter='WithoutReader.*'

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
# What a screen reader says as it starts.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
"$test" --gtest_filter='WithReader.*'
