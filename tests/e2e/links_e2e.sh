#!/usr/bin/env bash
# Links in the real chat client's transcript, opened by the real xdg-open:
# openbox on a virtual display, the real Halvern, a user of the test's own on
# a raw connection, and a browser that only writes down what it was given
# (xdg-open runs $BROWSER when no desktop is known).
#
#   links_e2e.sh BINDIR OUTDIR [wayland]    exit 0 when every check passes
#
# With "wayland" the client runs natively under a headless sway instead, and
# the browser must start with an activation token of the compositor's.
#
# Each line sent fills the transcript's whole view with one address (a text
# of many lines, each the address), so a click in the middle of the view
# lands on it wherever the lines fall; each click is at a height of its own,
# as xdotool's --sync waits for the pointer to move. Runs in a network
# namespace of its own.
set -euo pipefail

if [ -z "${LINKS_E2E_NAMESPACE:-}" ]; then
    export LINKS_E2E_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then exec unshare -n -- bash "$0" "$@"; fi
    exec unshare -rn -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir} desktop=${3:-x11}
more_tools=(xdg-open)
if [ "$desktop" = x11 ]; then more_tools+=(openbox xprop); fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# What the browser was started with: one line per start, its arguments
# (on Wayland after the activation token it got).
browser=$work/browser opened=$work/opened
if [ "$desktop" = wayland ]; then
    printf '#!/bin/sh\nprintf "%%s %%s\\n" "${XDG_ACTIVATION_TOKEN:-none}" "$*" >>"%s"\n' "$opened" >"$browser"
else
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened" >"$browser"
fi
chmod +x "$browser"
: >"$opened"

active_window() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # //p'; }
expect_active() {
    local deadline=$((SECONDS + 5))
    until [ "$(($(active_window)))" = "$1" ]; do
        [ $SECONDS -ge $deadline ] && fail "$2: the active window is $(active_window), not $1"
        sleep 0.1
    done
}
[ "$desktop" = wayland ] || window_of() {
    local found
    found=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$2" --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] || fail "no window \"$1\" of process $2"
    echo "$found"
}

# Boris says one text: $1 on each of 18 lines, more than the view holds.
say_filling() {
    local text="" i
    for i in $(seq 18); do text+="${text:+\r\n}$1"; done
    raw_say Boris "$text"
    sleep 0.5  # the client's quiet time and its refresh
}

# What the browser got since the last look; each start is a line.
expect_opened() {
    local what=$1 expected got
    shift
    sleep 1.5  # xdg-open takes its time
    expected=$(printf '%s\n' "$@")
    got=$(cat "$opened")
    : >"$opened"
    [ "$got" = "${expected%$'\n'}" ] || fail "$what: the browser got
$got
--- expected:
$expected"
}

start_client() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        BROWSER="$browser" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$bin/main" >"$out/main.log" 2>&1 &
    client=$!
    pids+=("$client")
    client_win=$(window_of "Клиент" "$client")
}

x11_run() {
    start_display
    step "openbox"
    XDG_CONFIG_HOME=$work/config openbox >"$out/openbox.log" 2>&1 &
    pids+=($!)
    deadline=$((SECONDS + 10))
    until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; do
        [ $SECONDS -ge $deadline ] && fail "openbox did not start: $(cat "$out/openbox.log")"
        sleep 0.1
    done

    step "Halvern, and Alice in the client"
    launch_server
    click "$server_win" "$SERVER_BUTTON"
    connect_observer Observer
    start_client
    fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
    fill "$client_win" "$CLIENT_NAME" "Alice"
    click "$client_win" "$CLIENT_OK"
    expect_wire "DATAG К нам подключился Alice"
    xdotool windowmove --sync "$server_win" 640 0
    xdotool windowmove --sync "$client_win" 0 0
    raw_join Boris
    expect_active "$client_win" "after login"

    step "a click on an address opens it, Cyrillic path percent-encoded"
    say_filling "https://example.ru/путь/страница?q=ёлка&x=(1)"
    click "$client_win" "$CLIENT_TRANSCRIPT" 40
    expect_opened "a click on the address" \
        "https://example.ru/%D0%BF%D1%83%D1%82%D1%8C/%D1%81%D1%82%D1%80%D0%B0%D0%BD%D0%B8%D1%86%D0%B0?q=%D1%91%D0%BB%D0%BA%D0%B0&x=(1)"

    step "file: and smb: stay text: a click starts nothing"
    say_filling "file:///etc/a/long/path/to/the/middle/x"
    click "$client_win" "$CLIENT_TRANSCRIPT" 50
    say_filling "smb://srv/share/a/long/path/to/the/middle"
    click "$client_win" "$CLIENT_TRANSCRIPT" 60
    expect_opened "clicks on file: and smb:"

    step "the click that brings the window back opens nothing; the next one does"
    say_filling "www.example.org/a/long/path/to/the/mid"
    click "$server_win" "$SERVER_LOG"
    expect_active "$server_win" "a click on the server's window"
    sleep 0.5
    click "$client_win" "$CLIENT_TRANSCRIPT" 80
    expect_active "$client_win" "the click on the client's window"
    expect_opened "the click that activated the window"
    sleep 0.5
    click "$client_win" "$CLIENT_TRANSCRIPT" 100
    expect_opened "a click on the active window" "http://www.example.org/a/long/path/to/the/mid"
}

wayland_run() {
    step "sway"
    start_sway
    step "Halvern, and Alice in the client"
    launch_server
    sway_place "$server_win" 560 0
    sway_click "$server_win" "$SERVER_BUTTON"
    connect_observer Observer
    start_client
    sway_place "$client_win" 0 0
    sway_fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
    sway_fill "$client_win" "$CLIENT_NAME" "Alice"
    sway_click "$client_win" "$CLIENT_OK"
    expect_wire "DATAG К нам подключился Alice"
    raw_join Boris

    step "a click on an address starts the browser with the compositor's token"
    say_filling "https://example.ru/a/long/path/to/the/middle"
    sleep 0.5
    sway_click "$client_win" "$CLIENT_TRANSCRIPT" 40
    sleep 1.5
    local got
    got=$(cat "$opened")
    case $got in
        "none "*) fail "the browser started without a token: $got" ;;
        *" https://example.ru/a/long/path/to/the/middle") ;;
        *) fail "the browser got: $got" ;;
    esac
}

case $desktop in
    x11) x11_run ;;
    wayland) wayland_run ;;
    *) fail "no such desktop: $desktop" ;;
esac
[ ! -s "$out/main.log" ] || fail "the client reported: $(cat "$out/main.log")"
step "passed"
