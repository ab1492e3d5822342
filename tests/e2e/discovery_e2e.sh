#!/usr/bin/env bash
# The client finds servers on the network, in real windows on a private
# virtual display, against a real Avahi daemon: run through
# tests/discovery/with_avahi.sh --veth, whose daemon works on v0 (10.77.0.1).
#
#   discovery_e2e.sh BINDIR OUTDIR   exit 0 when every check passes
#
# A person's view: the address box fills itself with the server's address
# while that is the one server seen, and goes back to its start text, with a
# line saying how many there are, once a second appears or when two are there
# from the start; nothing that withdraws makes it fill again. Its drop-down
# lists every server found, choosing one fills the box, the user's own typing
# stays, and "Ок" joins. Without a daemon, or with a system bus that never
# answers, the login view is as it always was, at once; a daemon that comes
# later is heard.
set -euo pipefail

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
[ -n "${AVAHI_DAEMON_CONFIG:-}" ] || { echo "run through tests/discovery/with_avahi.sh --veth" >&2; exit 1; }
more_tools=(avahi-daemon avahi-browse avahi-publish)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---------------------------------------------------------------- helpers

# The line above the address box that asks the user to choose.
CLIENT_CHOOSE="44 49 330 20"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The servers the network shows now, one "address;port;txt" line each.
browse() { avahi-browse -rpt _halvern._tcp 2>/dev/null | awk -F';' '$1 == "=" {print $8 ";" $9 ";" $10}'; }

# Waits until the network shows $1 servers (and, with $2, one line holding it).
expect_announced() {
    local count=$1 text=${2:-} shown deadline=$((SECONDS + 15))
    while :; do
        shown=$(browse)
        if [ "$(grep -c . <<<"$shown")" -eq "$count" ] && { [ -z "$text" ] || grep -qF -- "$text" <<<"$shown"; }; then
            return 0
        fi
        [ $SECONDS -ge $deadline ] && fail "the network shows, expecting $count server(s) ${text:+with $text}:
$shown"
        sleep 0.3
    done
}

# Publishes what avahi-publish is given ($1 names its log) and waits until
# the daemon holds it: a server that is only a record on the network.
publish() {
    local log=$out/publish-$1.log deadline=$((SECONDS + 15))
    shift
    avahi-publish "$@" >"$log" 2>&1 &
    pids+=($!)
    until grep -q '^Established' "$log"; do
        [ $SECONDS -ge $deadline ] && fail "avahi-publish $*: $(cat "$log")"
        sleep 0.1
    done
}

daemon_off() {
    avahi-daemon -k
    local i
    for i in $(seq 50); do avahi-daemon -c || return 0; sleep 0.1; done
    fail "avahi-daemon did not end"
}
daemon_on() { avahi-daemon -D --no-rlimits -f "$AVAHI_DAEMON_CONFIG"; }

# Starts a client as $1 (with its environment $2...) and sets pid_of/win_of;
# `shown_after` is how many ms its window took to show.
declare -A pid_of win_of
start_client() {
    local name=$1 t0
    shift
    t0=$(now_ms)
    env "$@" "$bin/main" >"$out/main-$name.log" 2>&1 &
    pid_of[$name]=$!
    pids+=("${pid_of[$name]}")
    win_of[$name]=$(window_of "Клиент" "${pid_of[$name]}")
    shown_after=$(($(now_ms) - t0))
    shown_at=$(now_ms)
    step "$name's window showed after $shown_after ms"
}

# What control $2 of window $1 shows in a screenshot taken exactly $3 ms after
# the window showed: checks it as matches does with $4....
expect_shows_at() {
    local win=$1 region=$2 at=$3 left top width height threshold text
    shift 3
    local wait_ms=$((shown_at + at - $(now_ms)))
    [ $wait_ms -gt 0 ] && sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
    import -window "$win" "$work/at.png" 2>/dev/null || fail "no screenshot of window $win"
    read -r left top width height <<<"$region"
    for threshold in $OCR_THRESHOLDS; do
        convert "$work/at.png" -crop "${width}x${height}+${left}+${top}" +repage \
            -colorspace Gray -resize 300% -threshold "$threshold%" "$work/crop.png"
        text=$(tesseract "$work/crop.png" - -l rus+eng --psm 6 2>/dev/null) || text=""
        matches "$text" "$@" && return 0
    done
    fail "after $at ms the control reads:
$text
--- expected: $*"
}

# The address box's drop-down, read from the screen under the box: every text
# of $2... stands in one line of it, in one reading or another (the name's
# dash makes OCR misread its neighbours at some thresholds).
expect_dropdown() {
    local win=$1 wx wy ww wh scale threshold scale_threshold text missing deadline=$((SECONDS + 10))
    shift
    read -r wx wy ww wh < <("$bin/xwin" geometry "$win")
    while :; do
        import -window root "$work/screen.png" 2>/dev/null
        readings=()
        # Magnified four times as well: "Halvern" in a lower row reads as
        # Cyrillic at three.
        for scale_threshold in "300 60" "300 50" "300 40" "400 60" "400 40"; do
            read -r scale threshold <<<"$scale_threshold"
            convert "$work/screen.png" -crop "460x90+$((wx + 48))+$((wy + 93))" +repage \
                -colorspace Gray -resize "$scale%" -threshold "$threshold%" "$work/crop.png"
            readings+=("$(tesseract "$work/crop.png" - -l rus+eng --psm 6 2>/dev/null)") || true
        done
        missing=()
        for text in "$@"; do
            local found=""
            for reading in "${readings[@]}"; do matches_lines "$reading" "$text" && { found=yes; break; }; done
            [ -n "$found" ] || missing+=("$text")
        done
        [ ${#missing[@]} -eq 0 ] && return 0
        [ $SECONDS -ge $deadline ] && fail "the drop-down lacks ${missing[*]}; it reads:
$(printf '%s\n--\n' "${readings[@]}")"
        sleep 0.3
    done
}

# The row (from 1) of the drop-down last read by expect_dropdown that holds
# $1, or 0.
row_of() {
    local reading line n
    for reading in "${readings[@]}"; do
        n=0
        while IFS= read -r line; do
            [ -n "${line// /}" ] || continue
            n=$((n + 1))
            matches "$line" "$1" && { echo "$n"; return 0; }
        done <<<"$reading"
    done
    echo 0
}

close_client() {
    local name=$1 t0
    t0=$(now_ms)
    "$bin/xwin" close "${win_of[$name]}" || fail "$name's window refused WM_DELETE_WINDOW"
    wait_exit "${pid_of[$name]}" 10
    [ "$rc" -eq 0 ] || fail "$name's client ended with $rc"
    step "$name's client ended $(($(now_ms) - t0)) ms after the close"
}

# ---------------------------------------------------------------- the run

start_display
step "start Halvern"
launch_server
click "$server_win" "$SERVER_BUTTON"
connect_observer Observer
place "$server_win" 600 0
expect_announced 1 '10.77.0.1;5000;'

# A system bus that takes the connection and never answers: the window shows
# and "Ок" joins without waiting for it.
step "a system bus that never answers"
perl -MIO::Socket::UNIX -e '
    my $l = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 5) or die "$!";
    my @held; while (my $c = $l->accept) { push @held, $c }' "$work/stalled-bus" &
pids+=($!)
until [ -S "$work/stalled-bus" ]; do sleep 0.05; done
start_client Sam DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/stalled-bus"
[ "$shown_after" -lt 3000 ] || fail "with a stalled bus the window took $shown_after ms to show"
expect_shows_at "${win_of[Sam]}" "$CLIENT_ADDRESS" 3000 "127.0.0.1"
fill "${win_of[Sam]}" "$CLIENT_NAME" "Sam"
t0=$(now_ms)
click "${win_of[Sam]}" "$CLIENT_OK"
expect_wire "DATAG К нам подключился Sam"
joined_after=$(($(now_ms) - t0))
step "Sam joined $joined_after ms after \"Ок\""
[ "$joined_after" -lt 3000 ] || fail "with a stalled bus \"Ок\" took $joined_after ms to join"
close_client Sam
expect_wire "DISCN Sam"

step "no daemon"
daemon_off
start_client Nora
place "${win_of[Nora]}" 0 0
[ "$shown_after" -lt 3000 ] || fail "without a daemon the window took $shown_after ms to show"
expect_shows_at "${win_of[Nora]}" "$CLIENT_ADDRESS" 3000 "127.0.0.1"

step "the daemon comes after the client: the one server fills Nora's address box"
daemon_on
expect_announced 1 '"users=1"'
expect_shows "Nora's address box" "${win_of[Nora]}" "$CLIENT_ADDRESS" "10.77.0.1"

# Nora's box stays untouched from here on: only the network changes it.
step "a second server: Nora's box goes back to its start text and says there are two"
publish address -a -R second.local 10.77.0.2
publish second -s -H second.local "Second server" _halvern._tcp 5000 txtvers=1 users=4 slots=10
expect_shows "Nora's address box" "${win_of[Nora]}" "$CLIENT_ADDRESS" "127.0.0.1" -- "10.77"
expect_shows "Nora's line" "${win_of[Nora]}" "$CLIENT_CHOOSE" "Найдено серверов: 2" "выберите"

step "two servers at start: Dora's box is not filled, both are in the drop-down"
start_client Dora
place "${win_of[Dora]}" 0 400
expect_shows_at "${win_of[Dora]}" "$CLIENT_ADDRESS" 3000 "127.0.0.1" -- "10.77"
expect_shows "Dora's line" "${win_of[Dora]}" "$CLIENT_CHOOSE" "Найдено серверов: 2"
click "${win_of[Dora]}" "$CLIENT_ADDRESS"
xdotool key Down
expect_dropdown "${win_of[Dora]}" "10.77.0.1" "Halvern" "1 из 10" "10.77.0.2" "Second server" "4 из 10"
import -window root -crop 700x420+0+400 +repage "$shots/dropdown.png"
# Listed in the order found, which two at once leave open.
row=$(row_of "10.77.0.2")
[ "$row" -gt 0 ] || fail "no row of the drop-down reads 10.77.0.2"
for _ in $(seq "$row"); do xdotool key Down; done
xdotool key Return
sleep 0.3
expect_shows "Dora's address box" "${win_of[Dora]}" "$CLIENT_ADDRESS" "10.77.0.2" -- "10.77.0.1"

step "what Dora types stays"
# Not where the pointer stands already: `mousemove --sync` would wait for a move.
click "${win_of[Dora]}" "$CLIENT_ADDRESS" 6
xdotool key ctrl+a
type_text "10.0.0.9"
publish third -s -H second.local "Third server" _halvern._tcp 5000 txtvers=1 users=0 slots=10
sleep 1.5  # heard of, and shown below (the drop-down lists it)
expect_shows "Dora's address box" "${win_of[Dora]}" "$CLIENT_ADDRESS" "10.0.0.9" -- "10.77"
# One address, one server: the third record is the second server again.
expect_shows "Nora's line" "${win_of[Nora]}" "$CLIENT_CHOOSE" "Найдено серверов: 2"

step "Dora chooses the real server and joins"
xdotool key Down
expect_dropdown "${win_of[Dora]}" "Halvern" "Second server" "Third server"
row=$(row_of "10.77.0.1")
[ "$row" -gt 0 ] || fail "no row of the drop-down reads 10.77.0.1"
for _ in $(seq "$row"); do xdotool key Down; done
xdotool key Return
sleep 0.3
expect_shows "Dora's address box" "${win_of[Dora]}" "$CLIENT_ADDRESS" "10.77.0.1"
fill "${win_of[Dora]}" "$CLIENT_NAME" "Dora"
click "${win_of[Dora]}" "$CLIENT_OK"
expect_wire "DATAG К нам подключился Dora"
close_client Dora

step "the first server withdraws: Nora's box stays as it is"
"$bin/xwin" close "$server_win" || fail "the server's window refused WM_DELETE_WINDOW"
wait_exit "$server" 10
[ "$rc" -eq 0 ] || fail "Halvern ended with $rc"
expect_announced 2
if browse | grep -q '10.77.0.1;'; then fail "still announced after the server closed"; fi
expect_shows "Nora's line" "${win_of[Nora]}" "$CLIENT_CHOOSE" "Найдено серверов: 1"
expect_shows "Nora's address box" "${win_of[Nora]}" "$CLIENT_ADDRESS" "127.0.0.1" -- "10.77"
close_client Nora
step "passed"
