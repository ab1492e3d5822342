#!/bin/sh
# The window class each program gives its real window matches StartupWMClass
# of its desktop entry, also when the program runs under another file name.
# usage: wm_class_test.sh PROGRAM DESKTOP_FILE [PROGRAM DESKTOP_FILE ...]
# Needs Xvfb, xdotool and xprop.
set -u
work=$(mktemp -d)
display=":$((300 + $$ % 600))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY="$display"
unset QT_QPA_PLATFORM
tries=0
until xprop -root >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "no display $display"; exit 1; }
    sleep 0.1
done

status=0
while [ $# -ge 2 ]; do
    program=$1 desktop=$2
    shift 2
    expected=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    cp "$program" "$work/renamed"
    "$work/renamed" >/dev/null 2>&1 &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid $pid 2>/dev/null | head -n 1)
    # WM_CLASS(STRING) = "instance", "Class"
    class=$(xprop -id "${window:-0}" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    if [ -n "$expected" ] && [ "$class" = "$expected" ]; then
        echo "ok: $(basename "$program") runs as $work/renamed with WM_CLASS class \"$class\" = StartupWMClass of $(basename "$desktop")"
    else
        echo "FAIL: $(basename "$program"): WM_CLASS class \"$class\", StartupWMClass \"$expected\" in $desktop"
        status=1
    fi
done
exit $status
