#!/usr/bin/env bash
# The chat client's sound for a line in the background, as heard: a real
# PulseAudio daemon of the test's own with a null sink as its only output,
# recorded from the sink's monitor with parec and measured (RMS, energy); a
# real notification server (dunst, which plays no sounds itself) on the
# test's session bus; the real Halvern and users of the test's own over raw
# connections. No window manager: the client's window is made active or not
# by giving the keyboard focus to it or to the server's window.
#
#   sound_e2e.sh BINDIR OUTDIR    exit 0 when every check passes
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets logs, the recordings and a
# screenshot of a failure. Runs in a network namespace of its own.
set -euo pipefail

if [ -z "${SOUND_E2E_NAMESPACE:-}" ]; then
    export SOUND_E2E_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then exec unshare -n -- bash "$0" "$@"; fi
    exec unshare -rn -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
more_tools=(dbus-daemon dbus-send dunst pulseaudio pactl parec python3)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS

# ---------------------------------------------------------------- people

# Gives the keyboard focus to window $1 and lets the programs take it in.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 1
}

# The chat client: $1 logs in, its window at $2,$3; the rest of the arguments
# go to env.
join_client() {
    local name=$1 x=$2 y=$3
    shift 3
    env "$@" "$bin/main" >"$out/main-$name.log" 2>&1 &
    client=$!
    pids+=("$client")
    client_win=$(window_of "Клиент" "$client")
    place "$client_win" "$x" "$y"
    fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
    fill "$client_win" "$CLIENT_NAME" "$name"
    click "$client_win" "$CLIENT_OK"
    expect_wire "DATAG К нам подключился $name"
}

# ---------------------------------------------------------------- the run

start_display
"$bin/xwin" keys "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ" || fail "cannot bind keys for Cyrillic"
step "session bus and dunst"
start_session_bus
printf '[global]\n    timeout = 0\n' >"$work/dunstrc"
dunst -conf "$work/dunstrc" >"$out/dunst.log" 2>&1 &
pids+=($!)
await_notification_service dunst "$out/dunst.log"
step "PulseAudio with a null sink"
start_sound_server

step "start Halvern"
launch_server
place "$server_win" 0 0
click "$server_win" "$SERVER_BUTTON"
connect_observer Observer
raw_join Boris

step "login with a user present: silent"
start_recording login
join_client Alice 560 0
alice_win=$client_win alice=$client
sleep 0.5
expect_sound silent "the login's user list"

step "a line while the window is active: silent"
focus "$alice_win"
start_recording active
raw_say Boris "пока ты смотришь"
expect_sound silent "a line while active"

step "a line in the background: heard"
focus "$server_win"
start_recording background
raw_say Boris "ты тут?"
expect_sound heard "a line in the background"
single=$last_energy

step "arrivals and departures in the background: silent"
focus "$alice_win"
focus "$server_win"
start_recording arrivals
raw_join Cid
raw_leave Cid
expect_sound silent "an arrival and a departure in the background"

step "a burst of four lines: one sound"
start_recording burst
for i in 1 2 3 4; do
    raw_say Boris "строка $i"
    sleep 0.3
done
expect_sound heard "a burst of four lines"
# Four sounds, however they overlap, carry about four times one sound's energy.
python3 -c "import sys; r = $last_energy / $single; print('   energy of the burst / one line: %.2f' % r); sys.exit(not 0.6 < r < 1.6)" ||
    fail "a burst of four lines did not sound once"

step "no sound server: silent, and no error"
join_client Dora 560 400 PULSE_SERVER=unix:$work/no-such-server
dora_win=$client_win dora=$client
focus "$server_win"
raw_say Boris "hello?"
expect_shows "Dora's transcript" "$dora_win" "$CLIENT_TRANSCRIPT" "Boris:hello?"

for who in Alice Dora; do
    win=alice_win pid=alice
    [ "$who" = Dora ] && win=dora_win pid=dora
    "$bin/xwin" close "${!win}" || fail "$who's window refused WM_DELETE_WINDOW"
    wait_exit "${!pid}" 10
    [ "$rc" -eq 0 ] || fail "$who's client ended with $rc"
    [ ! -s "$out/main-$who.log" ] || fail "$who's client reported: $(cat "$out/main-$who.log")"
done
step "passed"
