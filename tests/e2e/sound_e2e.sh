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

# ---------------------------------------------------------------- the sound server

# PulseAudio with a null sink, reached only through the socket given; its
# home and runtime folders are the test's, and it spawns no other.
start_sound_server() {
    step "PulseAudio with a null sink"
    local deadline=$((SECONDS + 10))
    mkdir -p "$work/pulse-home"
    HOME=$work/pulse-home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=null" \
        -L "module-native-protocol-unix socket=$work/pulse-native auth-anonymous=1" >"$out/pulseaudio.log" 2>&1 &
    pids+=($!)
    export PULSE_SERVER=unix:$work/pulse-native PULSE_COOKIE=$work/no-cookie
    until pactl info 2>/dev/null | grep -q "Default Sink: null"; do
        [ $SECONDS -ge $deadline ] && fail "PulseAudio did not start: $(tail "$out/pulseaudio.log")"
        sleep 0.1
    done
}

# Records what the sink plays into $out/$1.raw (16 kHz mono) until stop_recording.
start_recording() {
    recording=$out/$1.raw
    parec --latency-msec=50 -d null.monitor --raw --format=s16le --rate=16000 --channels=1 >"$recording" &
    recorder=$!
    pids+=("$recorder")
    sleep 0.3
}

# Lets a sound that began play out, stops the recording, and prints its RMS
# and energy (full scale 1).
stop_recording() {
    sleep 1.5
    kill -INT "$recorder"
    wait "$recorder" 2>/dev/null || true
    python3 - "$recording" <<'PY'
import array, math, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
energy = sum((s / 32768.0) ** 2 for s in samples)
print("%.6f %.3f" % (math.sqrt(energy / max(len(samples), 1)), energy))
PY
}

# RMS of a sound clearly heard (the theme's sound alone measures about 0.010)
# and of silence (the null sink gives exact zeros).
HEARD=0.002 SILENT=0.0002

expect_heard() {
    local rms energy
    read -r rms energy < <(stop_recording)
    echo "   $1: RMS $rms, energy $energy"
    python3 -c "import sys; sys.exit(not float('$rms') > $HEARD)" || fail "$1: RMS $rms, nothing heard"
    last_energy=$energy
}

expect_silent() {
    local rms energy
    read -r rms energy < <(stop_recording)
    echo "   $1: RMS $rms"
    python3 -c "import sys; sys.exit(not float('$rms') < $SILENT)" || fail "$1: RMS $rms, a sound was heard"
}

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
expect_silent "the login's user list"

step "a line while the window is active: silent"
focus "$alice_win"
start_recording active
raw_say Boris "пока ты смотришь"
expect_silent "a line while active"

step "a line in the background: heard"
focus "$server_win"
start_recording background
raw_say Boris "ты тут?"
expect_heard "a line in the background"
single=$last_energy

step "arrivals and departures in the background: silent"
focus "$alice_win"
focus "$server_win"
start_recording arrivals
raw_join Cid
raw_leave Cid
expect_silent "an arrival and a departure in the background"

step "a burst of four lines: one sound"
start_recording burst
for i in 1 2 3 4; do
    raw_say Boris "строка $i"
    sleep 0.3
done
expect_heard "a burst of four lines"
# Four sounds, however they overlap, carry about four times one sound's energy.
python3 -c "import sys; r = $last_energy / $single; print('   energy of the burst / one line: %.2f' % r); sys.exit(not 0.6 < r < 1.6)" ||
    fail "a burst of four lines did not sound once"

step "no sound server: silent, and no error"
join_client Dora 560 400 PULSE_SERVER=unix:$work/no-such-server
dora_win=$client_win dora=$client
focus "$server_win"
raw_say Boris "Dora?"
expect_shows "Dora's transcript" "$dora_win" "$CLIENT_TRANSCRIPT" "Boris:Dora?"

for who in Alice Dora; do
    win=alice_win pid=alice
    [ "$who" = Dora ] && win=dora_win pid=dora
    "$bin/xwin" close "${!win}" || fail "$who's window refused WM_DELETE_WINDOW"
    wait_exit "${!pid}" 10
    [ "$rc" -eq 0 ] || fail "$who's client ended with $rc"
    [ ! -s "$out/main-$who.log" ] || fail "$who's client reported: $(cat "$out/main-$who.log")"
done
step "passed"
