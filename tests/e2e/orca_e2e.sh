#!/usr/bin/env bash
# The chat heard through a real screen reader: Orca on the test's own
# virtual display (with openbox), session bus and accessibility bus, its
# speech going through speech-dispatcher to a module that writes each
# utterance to a file; the real Halvern, the real client driven from the
# keyboard as a blind user drives it, and users of the test's own over raw
# connections. The focus stays in the input box throughout.
#
#   orca_e2e.sh BINDIR OUTDIR    exit 0 when every check passes
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets logs (speech.txt: every
# utterance; orca-debug.txt: Orca's own log) and a screenshot of a failure.
# Runs in network and process namespaces of its own: port 5000 is private,
# and whatever the desktop spawns (speech-dispatcher forks away) ends with it.
set -euo pipefail

if [ -z "${ORCA_E2E_NAMESPACE:-}" ]; then
    export ORCA_E2E_NAMESPACE=1
    root=()
    [ "$(id -u)" -eq 0 ] || root=(-r)
    exec unshare ${root[@]+"${root[@]}"} -n -p -f --mount-proc -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
more_tools=(dbus-daemon gdbus openbox orca speech-dispatcher)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
speech=$out/speech.txt

# ---------------------------------------------------------------- the desktop

start_desktop() {
    step "session bus, accessibility bus, openbox"
    dbus-daemon --session --nofork --print-address=1 >"$work/bus-address" 2>"$out/dbus.log" &
    pids+=($!)
    local deadline=$((SECONDS + 10))
    until [ -s "$work/bus-address" ]; do
        [ $SECONDS -ge $deadline ] && fail "the session bus did not start: $(cat "$out/dbus.log")"
        sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/at-spi.log" 2>&1 &
    pids+=($!)
    until gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
            --method org.a11y.Bus.GetAddress >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && fail "the accessibility bus did not start: $(cat "$out/at-spi.log")"
        sleep 0.1
    done
    openbox >"$out/openbox.log" 2>&1 &
    pids+=($!)
}

# speech-dispatcher, started by Orca, with one module of its own: each
# utterance appended to $speech as a line. Without a working audio output it
# gives up and Orca says nothing: libao's null driver stands in.
configure_speech() {
    mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules"
    : >"$speech"
    cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<CONF
AudioOutputMethod "libao"
AddModule "textlog" "sd_generic" "textlog.conf"
DefaultModule "textlog"
CONF
    cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/textlog.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> $speech"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "ru" "ru" "utf-8"
AddVoice "en" "MALE1" "textlog"
AddVoice "ru" "MALE1" "textlog"
CONF
    echo "default_driver=null" >"$HOME/.libao"
}

# Orca with its debug log written line by line (its own file is
# block-buffered), so that what it did is there when a check fails.
start_orca() {
    step "Orca"
    configure_speech
    /usr/bin/python3 - "$out/orca-debug.txt" >"$out/orca.log" 2>&1 <<'PY' &
import builtins, runpy, sys
log = sys.argv[1]
plain_open = builtins.open
def open_line_buffered(file, mode="r", *args, **kwargs):
    if file == log:
        return plain_open(file, mode, 1, encoding="utf-8")
    return plain_open(file, mode, *args, **kwargs)
builtins.open = open_line_buffered
sys.argv = ["orca", "--debug-file=" + log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
PY
    orca=$!
    pids+=("$orca")
    expect_said "Screen reader on." 20
}

# ---------------------------------------------------------------- speech

# The utterances so far; a mark, then what was said after it.
said_count() { wc -l <"$speech"; }
mark() { said_mark=$(said_count); }
said_since_mark() { tail -n +$((said_mark + 1)) "$speech"; }

# Waits up to $2 s (10 by default) until an utterance since the mark holds $1
# (a fixed string); prints how long it took.
expect_said() {
    local text=$1 limit=${2:-10} start=$SECONDS
    : "${said_mark:=0}"
    until said_since_mark | grep -qF -- "$text"; do
        if [ $((SECONDS - start)) -ge "$limit" ]; then
            fail "not said within $limit s: \"$text\"; said since the mark:
$(said_since_mark)"
        fi
        sleep 0.1
    done
}

# Waits until nothing new has been said for $1 seconds (at most 20 s).
await_silence() {
    local quiet=$1 before after deadline=$((SECONDS + 20))
    while :; do
        before=$(said_count)
        sleep "$quiet"
        after=$(said_count)
        [ "$before" = "$after" ] && return 0
        [ $SECONDS -ge $deadline ] && fail "the reader never fell silent"
    done
}

# The utterances since the mark that present a notification (one line
# spoken, or a count), with Orca's "notification" dropped.
notifications_since_mark() { said_since_mark | sed -n 's/^notification //p'; }

# ---------------------------------------------------------------- windows

# The window of process $1, found below openbox's frames (xwin sees only
# top-level windows); the first one shown.
window_of_process() {
    local deadline=$((SECONDS + 10)) win=""
    until win=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1) && [ -n "$win" ]; do
        [ $SECONDS -ge $deadline ] && fail "no window of process $1"
        sleep 0.1
    done
    echo "$win"
}

# ---------------------------------------------------------------- people

# The accessible object that has the focus in the client, as a screen reader
# finds it: "role|name".
focused_in_client() {
    /usr/bin/python3 - "$client" <<'PY'
import sys, pyatspi
pid = int(sys.argv[1])
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    found = pyatspi.findDescendant(app, lambda o: o.getState().contains(pyatspi.STATE_FOCUSED))
    if found is not None:
        print(f"{found.getRoleName()}|{found.name}")
PY
}

expect_focus_in_input() {
    local focused
    focused=$(focused_in_client 2>>"$out/pyatspi.log") || true
    [ "$focused" = "text|Ваше сообщение" ] || fail "$1: the focus is on \"$focused\", not in the input box"
}

# ---------------------------------------------------------------- the run

start_display
start_desktop
start_orca

step "start Halvern"
"$bin/Halvern" >"$out/Halvern.log" 2>&1 &
server=$!
pids+=("$server")
server_win=$(window_of_process "$server")
click "$server_win" "$SERVER_BUTTON"
connect_observer Observer

step "Vera logs in from the keyboard"
"$bin/main" >"$out/main.log" 2>&1 &
client=$!
pids+=("$client")
client_win=$(window_of_process "$client")
xdotool windowactivate --sync "$client_win" 2>/dev/null || true
sleep 0.5
mark
# The address box has the focus and the address; Tab moves on and selects.
xdotool key Tab
type_text "Vera"
xdotool key Tab space
expect_wire "DATAG К нам подключился Vera"
expect_said "notification К нам подключился Vera"
expect_focus_in_input "after the login"
await_silence 1.5

step "another user joins: said"
mark
raw_join Boris
expect_said "notification К нам подключился Boris"

step "another user's line to Vera: said within a few seconds, addressed to her"
await_silence 1
mark
start=$(date +%s%N)
raw_say Boris "Vera, ты меня слышишь?"
expect_said "notification вам: Boris:Vera, ты меня слышишь?" 5
echo "   said after $((($(date +%s%N) - start) / 1000000)) ms"
await_silence 2.5

step "the user's own line, after Послать: not said as an incoming line"
mark
type_text "my own line"
xdotool key ctrl+Return
expect_wire "DATAG Vera:my own line"
raw_say Boris "после твоей строки"
expect_said "notification Boris:после твоей строки"
await_silence 2.5
if said_since_mark | grep -qF "Vera:my own line"; then
    fail "the user's own line was read back:
$(said_since_mark)"
fi
expect_focus_in_input "after sending"

step "a burst of eight lines: three said, then the count"
mark
for i in 1 2 3 4 5 6 7 8; do raw_say Boris "строка номер $i из восьми"; done
expect_said "notification и ещё 5"
await_silence 3
burst=$(notifications_since_mark)
# Orca ends each utterance with a full stop.
expected="Boris:строка номер 1 из восьми.
Boris:строка номер 2 из восьми.
Boris:строка номер 3 из восьми.
и ещё 5."
[ "$burst" = "$expected" ] || fail "the burst was said as:
$burst
--- expected:
$expected
--- everything said since the burst began:
$(said_since_mark)"

step "a departure: said"
mark
raw_leave Boris
expect_said "notification Нас покинул Boris"

step "the server goes away: said"
mark
disown "$server"
kill -9 "$server"
expect_said "notification Соединение с сервером потеряно"
expect_focus_in_input "at the end"

step "speech heard"
grep "SPEECH OUTPUT" "$out/orca-debug.txt" | tail -n 40 || true
step "passed"
