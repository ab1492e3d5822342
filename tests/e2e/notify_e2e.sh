#!/usr/bin/env bash
# Desktop notifications of the real chat client, in real windows: a real
# notification server (dunst) on the test's own session bus and virtual
# display, the real Halvern, and users of the test's own over raw
# connections. What dunst got is read back with dunstctl.
#
#   notify_e2e.sh BINDIR OUTDIR [openbox]    exit 0 when every check passes
#
# Without a window manager the client's window is made active or inactive by
# giving the keyboard focus to it or to the server's window. With "openbox"
# the run is a desktop's: the window manager activates windows, marks those
# that ask for attention, and the launcher's count and the sender of the
# service's signals are checked there.
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets logs and a screenshot of a
# failure. Runs in a network namespace of its own (port 5000, the bus).
set -euo pipefail

if [ -z "${NOTIFY_E2E_NAMESPACE:-}" ]; then
    export NOTIFY_E2E_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then exec unshare -n -- bash "$0" "$@"; fi
    exec unshare -rn -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir} desktop=${3:-bare}
more_tools=(dbus-daemon dbus-send dunst dunstctl)
if [ "$desktop" = openbox ]; then more_tools+=(openbox xprop dbus-monitor); fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS

# ---------------------------------------------------------------- the desktop

# A session bus of the test's own, and dunst on it. Every notification stays
# until it is closed; a rule marks in the text dunst makes of a notification
# (its "message") those that carry the client's desktop entry and category,
# and the id of the client's latest one goes to a file.
start_notifications() {
    step "session bus and dunst"
    start_session_bus
    printf '#!/bin/sh\necho "$DUNST_ID" >"%s"\n' "$work/live-id" >"$work/on-notify"
    chmod +x "$work/on-notify"
    cat >"$work/dunstrc" <<RC
[global]
    timeout = 0
[halvern_line]
    desktop_entry = "org.halvern.Chat"
    category = "im.received"
    format = "org.halvern.Chat im.received %s"
    script = "$work/on-notify"
[halvern_lost]
    desktop_entry = "org.halvern.Chat"
    category = "network.disconnected"
    format = "org.halvern.Chat network.disconnected %s"
RC
    dunst -conf "$work/dunstrc" >"$out/dunst.log" 2>&1 &
    pids+=($!)
    await_notification_service dunst "$out/dunst.log"
}

# Notifications on the screen (shown or waiting for room).
open_count() { echo $(($(dunstctl count displayed) + $(dunstctl count waiting))); }

# Waits until dunst holds $1 notifications on the screen, then checks that it
# still does once the client's interval for updates has passed (the last
# update of a burst comes within it).
expect_open() {
    local want=$1 what=$2 deadline=$((SECONDS + 10)) n
    until [ "$(open_count)" = "$want" ]; do
        [ $SECONDS -ge $deadline ] && fail "$what: $(open_count) notifications open, expected $want"
        sleep 0.1
    done
    sleep 1.5
    n=$(open_count)
    [ "$n" = "$want" ] || fail "$what: $n notifications open after the interval, expected $want"
}

# Closes what is open and prints every notification that reached dunst's
# history since the last call, oldest first, one a line:
#   appname|summary|body|message   (line breaks as \n)
# The last id seen is kept in a file: callers run it in a subshell.
closed_since() {
    [ -e "$work/seen-id" ] || echo 0 >"$work/seen-id"
    dunstctl close-all
    sleep 0.3
    dunstctl history | perl -CO -MJSON::PP -e '
        my ($mark, $markFile) = @ARGV;
        my $max = $mark;
        local $/;
        my $history = decode_json(<STDIN>)->{data}[0];
        for my $n (sort { $a->{id}{data} <=> $b->{id}{data} } @$history) {
            my $id = $n->{id}{data};
            next if $id <= $mark;
            $max = $id if $id > $max;
            my @fields = map { my $v = $n->{$_}{data}; $v =~ s/\n/\\n/g; $v } qw(appname summary body message);
            print join("|", @fields), "\n";
        }
        open my $f, ">", $markFile or die;
        print $f $max;' "$(cat "$work/seen-id")" "$work/seen-id"
}

# The closed notifications since the last look are exactly the lines given
# (as closed_since prints them; UTF-8).
expect_closed() {
    local what=$1 got expected
    shift
    got=$(closed_since)
    expected=$(printf '%s\n' "$@")
    [ "$got" = "$expected" ] || fail "$what: dunst got
$got
--- expected:
$expected"
}

# Gives the keyboard focus to window $1, as a click on it would with a window
# manager, and lets the programs take it in (the toolkit waits a moment
# before it counts a window as left).
focus() {
    xdotool windowfocus --sync "$1"
    sleep 1
}

expect_focus() {
    local deadline=$((SECONDS + 5))
    until [ "$(xdotool getwindowfocus)" = "$1" ]; do
        [ $SECONDS -ge $deadline ] && fail "$2: the focus is on $(xdotool getwindowfocus), not on $1"
        sleep 0.1
    done
}

# ---------------------------------------------------------------- people

start_server() {
    step "start Halvern"
    launch_server
    [ "$desktop" = openbox ] || place "$server_win" 0 0
    click "$server_win" "$SERVER_BUTTON"
    connect_observer Observer
}

# The chat client: $1 logs in, its window at $2,$3 (where the window manager
# puts it, if empty); the rest of the arguments go to env (the environment it
# starts with).
join_client() {
    local name=$1 x=$2 y=$3
    shift 3
    step "$name joins in the chat client"
    env "$@" "$bin/main" >"$out/main-$name.log" 2>&1 &
    client=$!
    pids+=("$client")
    client_win=$(window_of "Клиент" "$client")
    [ -z "$x" ] || place "$client_win" "$x" "$y"
    fill "$client_win" "$CLIENT_ADDRESS" "127.0.0.1"
    fill "$client_win" "$CLIENT_NAME" "$name"
    click "$client_win" "$CLIENT_OK"
    expect_wire "DATAG К нам подключился $name"
}

# ---------------------------------------------------------------- the run, bare

bare_run() {
    start_display
    "$bin/xwin" keys "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ" || fail "cannot bind keys for Cyrillic"
    start_notifications
    start_server

    step "no session bus: Dora chats as before"
    join_client Dora 560 0 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    raw_join Boris
    focus "$server_win"
    "$bin/xwin" attention "$client_win" 6000 >"$work/attention" &
    attention=$!
    raw_say Boris "Dora, ты тут?"
    wait "$attention" || fail "Dora's window, not active, did not ask for attention: $(cat "$work/attention")"
    expect_shows "Dora's transcript" "$client_win" "$CLIENT_TRANSCRIPT" "Boris:Dora, ты тут?"
    focus "$client_win"
    click "$client_win" "$CLIENT_INPUT" 8
    type_text "Да"
    xdotool key ctrl+Return
    expect_wire "DATAG Dora:Да"
    [ "$(open_count)" = 0 ] || fail "a client without a bus reached dunst"
    "$bin/xwin" close "$client_win" || fail "Dora's window refused WM_DELETE_WINDOW"
    wait_exit "$client" 10
    [ "$rc" -eq 0 ] || fail "Dora's client ended with $rc"
    [ ! -s "$out/main-Dora.log" ] || fail "Dora's client reported: $(cat "$out/main-Dora.log")"

    join_client Alice 560 0
    alice_win=$client_win alice=$client

    step "active window: nothing"
    focus "$alice_win"
    raw_say Boris "пока ты смотришь"
    expect_open 0 "a line while the window is active"

    step "inactive window: one line"
    focus "$server_win"
    # dunst reads markup in bodies: the text's own "<" and "&" come escaped.
    raw_say Boris 'первая строка\r\nвторая <b>&'
    expect_open 1 "one line in the background"
    expect_closed "one line in the background" \
        "Halvern Chat|Boris|первая строка вторая &lt;b&gt;&amp;|org.halvern.Chat im.received Boris"

    # Each round begins with the window active: nothing unread.
    background() {
        focus "$alice_win"
        focus "$server_win"
    }

    step "a burst of five lines: one notification"
    background
    for i in 1 2 3 4 5; do raw_say Boris "строка $i"; done
    expect_open 1 "a burst of five"
    expect_closed "a burst of five" "Halvern Chat|Boris|строка 5\\nи ещё 4|org.halvern.Chat im.received Boris"

    step "the user's own line, a join and a departure: nothing"
    focus "$alice_win"
    click "$alice_win" "$CLIENT_INPUT" 8
    type_text "своё"
    focus "$server_win"
    # Sent with the keys the window gets while another has the focus (a click
    # would make it active).
    xdotool key --window "$alice_win" ctrl+Return
    expect_wire "DATAG Alice:своё"
    raw_join Cid
    raw_leave Cid
    expect_open 0 "own line, join and departure"
    expect_focus "$server_win" "own line, join and departure"
    # A line after them is the only one unread.
    raw_say Boris "контроль"
    expect_open 1 "a line after them"
    expect_closed "a line after them" "Halvern Chat|Boris|контроль|org.halvern.Chat im.received Boris"

    step "the default action brings the window back"
    background
    raw_say Boris "зайди"
    expect_open 1 "a line before the click"
    dunstctl action 0
    expect_focus "$alice_win" "after the default action"
    expect_open 0 "after the default action"
    expect_closed "after the default action" "Halvern Chat|Boris|зайди|org.halvern.Chat im.received Boris"

    step "activation by other means closes the notification"
    background
    raw_say Boris "ещё раз"
    expect_open 1 "a line before the activation"
    focus "$alice_win"
    expect_open 0 "after the activation"
    expect_closed "after the activation" "Halvern Chat|Boris|ещё раз|org.halvern.Chat im.received Boris"

    step "the server goes away: one notification"
    background
    disown "$server"
    kill -9 "$server"
    expect_open 1 "a lost connection"

    step "the client closes: its notification goes"
    "$bin/xwin" close "$alice_win" || fail "Alice's window refused WM_DELETE_WINDOW"
    wait_exit "$alice" 10
    [ "$rc" -eq 0 ] || fail "Alice's client ended with $rc"
    expect_open 0 "after the client's end"
    expect_closed "a lost connection" \
        "Halvern Chat|Соединение с сервером потеряно||org.halvern.Chat network.disconnected Соединение с сервером потеряно"
    [ ! -s "$out/main-Alice.log" ] || fail "Alice's client reported: $(cat "$out/main-Alice.log")"
    step "passed"
}

# ---------------------------------------------------------------- the run, under openbox

# The launcher's count as the test's bus carried it: one line per
# LauncherEntry Update, "APP_URI COUNT VISIBLE", oldest first.
launcher_updates() {
    perl -ne '
        if (/member=Update/) { print "$uri $count $visible\n" if defined $uri; ($uri, $count, $visible) = ("", "-", "-"); next }
        next unless defined $uri;
        if (/^   string "(.*)"/) { $uri = $1 if $uri eq "" }
        if (/^\s+string "count"/) { $key = "count" }
        if (/^\s+string "count-visible"/) { $key = "visible" }
        if (/^\s+string "urgent"/) { $key = "urgent" }
        if (/variant\s+\S+ (\S+)/) { $count = $1 if $key eq "count"; $visible = $1 if $key eq "visible" }
        END { print "$uri $count $visible\n" if defined $uri }' "$work/launcher.log"
}

expect_count() {
    local want="application://org.halvern.Chat.desktop $1" deadline=$((SECONDS + 10))
    until [ "$(launcher_updates | tail -n 1)" = "$want" ]; do
        [ $SECONDS -ge $deadline ] && fail "$2: the launcher was last told \"$(launcher_updates | tail -n 1)\", not \"$want\""
        sleep 0.1
    done
}

# Whether the launcher's last Update marked the chat urgent ("true", "false").
expect_urgent() {
    local deadline=$((SECONDS + 10)) urgent
    while :; do
        urgent=$(perl -ne '
            $urgent = "-" if /member=Update/;
            $key = /^\s+string "urgent"/ ? 1 : /^\s+string "/ ? 0 : $key;
            $urgent = $1 if $key && /variant\s+boolean (\S+)/;
            END { print $urgent // "-" }' "$work/launcher.log")
        [ "$urgent" = "$1" ] && return 0
        [ $SECONDS -ge $deadline ] && fail "$2: the launcher was last told urgent \"$urgent\", not \"$1\""
        sleep 0.1
    done
}

active_window() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # //p'; }

expect_active() {
    local deadline=$((SECONDS + 5))
    until [ "$(($(active_window)))" = "$1" ]; do
        [ $SECONDS -ge $deadline ] && fail "$2: the active window is $(active_window), not $1"
        sleep 0.1
    done
}

demands_attention() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_DEMANDS_ATTENTION; }

openbox_run() {
    # The window manager puts each window into a frame of its own, where xwin
    # does not look.
    window_of() {
        local found
        found=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$2" --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$found" ] || fail "no window \"$1\" of process $2"
        echo "$found"
    }
    start_display
    "$bin/xwin" keys "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ" || fail "cannot bind keys for Cyrillic"
    start_notifications
    # Every Update of the launcher's count on the bus, whoever sends it.
    dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
        "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'" >"$work/launcher.log" 2>&1 &
    pids+=($!)

    step "openbox"
    # Its default settings, not the machine's.
    XDG_CONFIG_HOME=$work/config openbox >"$out/openbox.log" 2>&1 &
    pids+=($!)
    local deadline=$((SECONDS + 10))
    until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; do
        [ $SECONDS -ge $deadline ] && fail "openbox did not start: $(cat "$out/openbox.log")"
        sleep 0.1
    done
    start_server
    join_client Alice "" ""
    # Side by side, so that a click on one never lands on the other.
    xdotool windowmove --sync "$server_win" 640 0
    xdotool windowmove --sync "$client_win" 0 0

    step "after login the input box has the focus"
    expect_active "$client_win" "after login"
    type_text "привет"
    xdotool key ctrl+Return
    expect_wire "DATAG Alice:привет"

    step "a burst of three lines in the background: attention, and the count 3"
    raw_join Boris
    click "$server_win" "$SERVER_LOG"
    expect_active "$server_win" "a click on the server's window"
    sleep 1
    demands_attention "$client_win" && fail "the client asks for attention before any line"
    for i in 1 2 3; do raw_say Boris "строка $i"; done
    deadline=$((SECONDS + 5))
    until demands_attention "$client_win"; do
        [ $SECONDS -ge $deadline ] && fail "the client's window does not demand attention: $(xprop -id "$client_win" _NET_WM_STATE)"
        sleep 0.1
    done
    expect_count "3 true" "three lines in the background"
    expect_open 1 "three lines in the background"

    step "another program on the bus speaks for the service: nothing happens"
    local id
    id=$(cat "$work/live-id" 2>/dev/null) && [ -n "$id" ] || fail "dunst's rule did not record the notification's id"
    dbus-send --type=signal /org/freedesktop/Notifications org.freedesktop.Notifications.ActivationToken \
        "uint32:$id" string:forged
    dbus-send --type=signal /org/freedesktop/Notifications org.freedesktop.Notifications.ActionInvoked \
        "uint32:$id" string:default
    sleep 1.5
    expect_active "$server_win" "after a forged click"
    expect_open 1 "after a forged click"
    expect_count "3 true" "after a forged click"

    step "the service's own click activates the client, and the count goes"
    dunstctl action 0
    expect_active "$client_win" "after dunstctl action 0"
    expect_count "0 false" "after the activation"
    demands_attention "$client_win" && fail "the active client still demands attention"
    expect_open 0 "after the activation"

    step "a line while the window is active: no count"
    local updates
    updates=$(launcher_updates | wc -l)
    raw_say Boris "на виду"
    # The client has the line when the observer has; the count would follow within 200 ms.
    sleep 1
    [ "$(launcher_updates | wc -l)" = "$updates" ] || fail "a line while active told the launcher: $(launcher_updates | tail -n 1)"

    step "the client closes: its count goes"
    # Elsewhere than the first click: xdotool's --sync waits for the pointer to move.
    click "$server_win" "$SERVER_LOG" 20
    expect_active "$server_win" "a click on the server's window"
    sleep 1
    raw_say Boris "без ответа"
    expect_count "1 true" "a line in the background"
    expect_urgent false "a line in the background"
    raw_say Boris "Alice, ответь"
    expect_count "2 true" "a line to Alice in the background"
    expect_urgent true "a line to Alice in the background"
    "$bin/xwin" close "$client_win" || fail "Alice's window refused WM_DELETE_WINDOW"
    wait_exit "$client" 10
    [ "$rc" -eq 0 ] || fail "Alice's client ended with $rc"
    expect_count "0 false" "after the client's end"
    expect_urgent false "after the client's end"
    [ ! -s "$out/main-Alice.log" ] || fail "Alice's client reported: $(cat "$out/main-Alice.log")"
    step "passed"
}

case $desktop in
    bare) bare_run ;;
    openbox) openbox_run ;;
    *) fail "no such desktop: $desktop" ;;
esac
