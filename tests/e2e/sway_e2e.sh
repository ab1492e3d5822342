#!/usr/bin/env bash
# Both programs natively on Wayland: a real compositor (sway, headless), a
# real notification server (mako) on the test's own session bus, the real
# Halvern, and a user of the test's own on a raw connection. Keys and clicks
# go through the seat's virtual devices. What the client asks of the
# compositor is read in its own protocol log (WAYLAND_DEBUG=client); what the
# compositor made of it, in its tree (swaymsg -t get_tree).
#
#   sway_e2e.sh BINDIR OUTDIR    exit 0 when every check passes
#
# BINDIR holds Halvern, main and wlpointer; OUTDIR gets logs and a screenshot
# of a failure. Runs in a network namespace of its own (port 5000). Root.
set -euo pipefail

if [ -z "${SWAY_E2E_NAMESPACE:-}" ]; then
    export SWAY_E2E_NAMESPACE=1
    exec unshare -n -- bash "$0" "$@"
fi
ip link set lo up

mode=test desktop=wayland bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
more_tools=(dbus-daemon dbus-send mako)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS

# mako in the output's top left corner, every notification until clicked; its
# own protocol log shows the activation tokens it gets.
start_mako() {
    cat >"$work/mako.conf" <<'CONF'
anchor=top-left
margin=0
width=300
height=100
default-timeout=0
CONF
    WAYLAND_DEBUG=client mako -c "$work/mako.conf" >"$out/mako.log" 2>&1 &
    pids+=($!)
    await_notification_service mako "$out/mako.log"
}

# Field $2 of what sway knows of window $1 (see sway_window): 5 app_id,
# 6 focused, 7 urgent.
window_field() { sway_window "$1" | cut -d" " -f"$2"; }

expect_field() {
    local win=$1 field=$2 want=$3 what=$4 deadline=$((SECONDS + 5))
    until [ "$(window_field "$win" "$field")" = "$want" ]; do
        [ $SECONDS -ge $deadline ] && fail "$what: sway says $(sway_window "$win") of window $win"
        sleep 0.1
    done
}

# The client's requests for attention so far, from its protocol log: tokens
# it asked for without an input event's serial (the toolkit asks for its own,
# with one, when it gets the keyboard). Token ids come back: a serial counts
# up to its token's commit.
activations() {
    perl -ne '
        $serial{$1} = 1 if /-> xdg_activation_token_v1\@(\d+)\.set_serial\(/;
        if (/-> xdg_activation_token_v1\@(\d+)\.commit\(\)/) { $n++ unless delete $serial{$1} }
        END { print $n // 0 }' "$out/main.log"
}

# The window goes to the background: the server's window takes the focus.
background() {
    sway_focus "$server_win"
    expect_field "$client_win" 6 0 "the client in the background"
}

# ---------------------------------------------------------------- the run

step "sway, mako, the session bus"
start_sway
start_session_bus
start_mako

step "start Halvern"
launch_server
[ "$(window_field "$server_win" 5)" = org.halvern.Server ] ||
    fail "the server's window is no native Wayland window of its desktop entry: $(sway_window "$server_win")"
sway_place "$server_win" 420 400
sway_click "$server_win" "$SERVER_BUTTON"
connect_observer Observer

step "Вася logs in, typing his name"
WAYLAND_DEBUG=client "$bin/main" >"$out/main.log" 2>&1 &
client=$!
pids+=("$client")
client_win=$(sway_window_of "Клиент" "$client")
[ "$(window_field "$client_win" 5)" = org.halvern.Chat ] ||
    fail "the client's window is no native Wayland window of its desktop entry: $(sway_window "$client_win")"
sway_place "$client_win" 320 0
sway_fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
sway_fill "$client_win" "$CLIENT_NAME" "Вася"
sway_click "$client_win" "$CLIENT_OK"
expect_wire "DATAG К нам подключился Вася"

step "Вася sends a line"
sway_click "$client_win" "$CLIENT_INPUT" 8
sway_type "Привет, Борис"
sway_key ctrl Return
expect_wire "DATAG Вася:Привет, Борис"
expect_shows "Вася's transcript" "$client_win" "$CLIENT_TRANSCRIPT" "Вася:Привет, Борис"
raw_join Boris

step "a burst in the background: urgent, one request"
before=$(activations)
background
for i in 1 2 3; do raw_say Boris "строка $i"; done
expect_field "$client_win" 7 1 "after a burst in the background"
sleep 1
[ "$(activations)" = $((before + 1)) ] ||
    fail "a burst of three lines sent $(($(activations) - before)) activation requests, expected one"

step "back in the foreground, then a line in the background: urgent again"
sway_focus "$client_win"
expect_field "$client_win" 7 0 "once the client has the focus"
raw_say Boris "пока ты здесь"
background
raw_say Boris "а теперь"
expect_field "$client_win" 7 1 "after the next line in the background"
[ "$(activations)" = $((before + 2)) ] ||
    fail "two bursts sent $(($(activations) - before)) activation requests, expected two"
# The toolkit binds the protocol for itself; the attention binds it once for
# all its bursts.
binds=$(grep -c 'bind([0-9]*, "xdg_activation_v1"' "$out/main.log" || true)
[ "$binds" = 2 ] || fail "the client bound xdg_activation_v1 $binds times over two bursts, expected twice"

step "a click on mako's notification: the client activates with mako's token"
sway_focus "$client_win"
background
raw_say Boris "зайди"
deadline=$((SECONDS + 10))
until grep -q 'zwlr_layer_surface_v1@[0-9]*\.configure(' "$out/mako.log"; do
    [ $SECONDS -ge $deadline ] && fail "mako showed no notification"
    sleep 0.1
done
sleep 0.5
sway_click_at 150 40
deadline=$((SECONDS + 10))
until token=$(perl -ne 'print "$1\n" if /xdg_activation_token_v1\@\d+\.done\("([^"]+)"\)/' "$out/mako.log" |
                  tail -n 1) && [ -n "$token" ]; do
    [ $SECONDS -ge $deadline ] && fail "mako got no activation token for the click"
    sleep 0.1
done
until grep -qF -- "xdg_activation_v1@" "$out/main.log" &&
        grep -- '-> xdg_activation_v1@[0-9]*\.activate(' "$out/main.log" | grep -qF "(\"$token\""; do
    [ $SECONDS -ge $deadline ] && fail "the client never activated with mako's token $token"
    sleep 0.1
done

step "the window closes as the compositor asks"
swaymsg -q "[con_id=$client_win] kill"
wait_exit "$client" 10
[ "$rc" -eq 0 ] || fail "the client ended with $rc"
problems=$(grep -v '^\[ *[0-9]*\.[0-9]*\]' "$out/main.log" || true)
[ -z "$problems" ] || fail "the client reported: $problems"
step "passed"
