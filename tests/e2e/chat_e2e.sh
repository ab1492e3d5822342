#!/usr/bin/env bash
# Drives the real Halvern and chat client windows on a private virtual display
# the way a person does: mouse clicks at the controls, typed text, windows
# closed as a window manager asks. What it checks it reads from the screen
# (OCR of the controls) and from the bytes a listening TCP client of its own
# receives.
#
#   chat_e2e.sh test BINDIR OUTDIR   server and three clients, every check; exit 0 when all pass
#   chat_e2e.sh demo BINDIR OUTDIR   server and two clients in a short chat, with screenshots
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets the screenshots and logs.
set -euo pipefail

mode=${1:?mode} bin=$(cd "${2:?bindir}" && pwd) out=${3:?outdir}
case $mode in test|demo) ;; *) echo "unknown mode $mode" >&2; exit 2 ;; esac
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# Clients in the background notify the session bus: never the one of whoever
# runs the test (notify_e2e.sh tests the notifications).
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

# ---------------------------------------------------------------- people

declare -A pid_of win_of

start_server() {
    step "start Halvern"
    launch_server
    expect_at "$server_win" "server" "192 107 544 375"
    if [ "$mode" = test ]; then expect_icon "$server_win" "server"; fi
    click "$server_win" "$SERVER_BUTTON"
    # The demo's pictures show only its own people.
    if [ "$mode" = test ]; then connect_observer Observer; else connect_observer; fi
    place "$server_win" 0 0
}

# A person starts a client, moves its window to x,y and logs in as $1.
join() {
    local name=$1 x=$2 y=$3 pid win
    step "$name joins"
    "$bin/main" >"$out/main-$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    win=$(window_of "Клиент" "$pid")
    expect_at "$win" "client" "79 141 544 375"
    if [ "$mode" = test ]; then expect_icon "$win" "client"; fi
    place "$win" "$x" "$y"
    pid_of[$name]=$pid win_of[$name]=$win
    fill "$win" "$CLIENT_ADDRESS" "127.0.0.1"
    fill "$win" "$CLIENT_NAME" "$name"
    click "$win" "$CLIENT_OK"
    expect_wire "DATAG К нам подключился $name"
}

# $1 types $2 into the input box (clicking its first line) and sends it with
# the button, or with Ctrl+Enter when $3 is "ctrl".
say() {
    local name=$1 text=$2 win=${win_of[$1]}
    step "$name says $text"
    click "$win" "$CLIENT_INPUT" 8
    type_text "$text"
    if [ "${3:-}" = ctrl ]; then
        xdotool key ctrl+Return
    else
        click "$win" "$CLIENT_SEND"
    fi
    expect_wire "DATAG $name:$text"
}

# The user lists of the server and of every client in $clients hold exactly
# the people in $clients (by OCR: present, and the others absent).
expect_lists() {
    local name others=() present=() p
    for p in "${everyone[@]}"; do
        if [[ " $clients " == *" $p "* ]]; then present+=("$p"); else others+=("$p"); fi
    done
    expect_shows "the server's user list" "$server_win" "$SERVER_LIST" "${present[@]}" -- ${others[@]+"${others[@]}"}
    for name in $clients; do
        expect_shows "$name's user list" "${win_of[$name]}" "$CLIENT_LIST" "${present[@]}" -- ${others[@]+"${others[@]}"}
    done
}

close_window() {
    local name=$1
    step "$name closes the window"
    "$bin/xwin" close "${win_of[$name]}" || fail "$name's window refused WM_DELETE_WINDOW"
    wait_exit "${pid_of[$name]}" 10
    [ "$rc" -eq 0 ] || fail "$name's client ended with $rc"
}

screenshots() {
    step "screenshots"
    import -window "$server_win" "$shots/server.png"
    import -window "${win_of[$1]}" "$shots/client.png"
    import -window root -crop 1104x775+0+0 +repage "$shots/desktop.png"
}

close_server() {
    step "the operator closes the server window"
    "$bin/xwin" close "$server_win" || fail "the server's window refused WM_DELETE_WINDOW"
    wait_exit "$server" 10
    [ "$rc" -eq 0 ] || fail "Halvern ended with $rc"
    if [ -n "$observer" ]; then
        wait_exit "$observer" 5
        observer=""
    fi
}

# ---------------------------------------------------------------- the runs

start_display
# Cyrillic letters get keys of their own before any program starts, so that
# xdotool need not remap keys while the programs read them.
"$bin/xwin" keys "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ" || fail "cannot bind keys for Cyrillic"
start_server

if [ "$mode" = test ]; then
    everyone=(Alice Мирослава Boris)
    join Alice 560 0
    join Мирослава 0 400
    join Boris 560 400
    clients="Alice Мирослава Boris"
    expect_lists

    "$bin/xwin" attention "${win_of[Boris]}" 6000 >"$work/attention" &
    attention=$!
    say Мирослава "Всем привет!"
    wait "$attention" || fail "Boris's window, not active, did not ask for attention at a new line: $(cat "$work/attention")"
    say Alice "Hello from Alice" ctrl
    say Boris "Добрый вечер"
    for name in $clients; do
        expect_shows "$name's transcript" "${win_of[$name]}" "$CLIENT_TRANSCRIPT" \
            "Мирослава:Всем привет!" "Alice:Hello from Alice" "Boris:Добрый вечер"
    done
    expect_shows "the server's log" "$server_win" "$SERVER_LOG" \
        "К нам подключился Мирослава" "Мирослава:Всем привет!" "Boris:Добрый вечер"
    screenshots Alice

    close_window Alice
    expect_wire "DATAG Нас покинул Alice"
    expect_wire "DISCN Alice"
    clients="Мирослава Boris"
    expect_lists

    step "Boris's client is killed"
    disown "${pid_of[Boris]}"   # no job report of the kill
    kill -9 "${pid_of[Boris]}"
    wait_exit "${pid_of[Boris]}" 5
    expect_wire "DATAG Нас покинул Boris"
    clients="Мирослава"
    expect_lists
    expect_shows "the server's log" "$server_win" "$SERVER_LOG" "Нас покинул Alice" "Нас покинул Boris"

    close_server
    expect_shows "Мирослава's transcript" "${win_of[Мирослава]}" "$CLIENT_TRANSCRIPT" \
        "Соединение с сервером потеряно"
    close_window Мирослава

    # Bytes as they may arrive from any server: messages run together in one
    # receive, a line cut across two.
    step "a server played by the test"
    played_wire=$out/played-wire.bin
    play_server "$played_wire" "wait=RGSTR 1 Dora" \
        "send=$(ansi "DATAG К нам подключился Dora")" "pause=0.2" "send=RGSTR 2&Ann&Dora" "pause=0.2" \
        "send=DATAG Ann:first line$(ansi "DATAG К нам подключился Cid")RGSTR 1 CidDATAG Cid:hello all" \
        "pause=0.2" "send=DATAG Ann:two pie" "pause=0.01" "send=ces here"
    step "Dora joins"
    "$bin/main" >"$out/main-Dora.log" 2>&1 &
    pid_of[Dora]=$!
    pids+=("${pid_of[Dora]}")
    win_of[Dora]=$(window_of "Клиент" "${pid_of[Dora]}")
    place "${win_of[Dora]}" 0 400
    fill "${win_of[Dora]}" "$CLIENT_ADDRESS" "127.0.0.1"
    fill "${win_of[Dora]}" "$CLIENT_NAME" "Dora"
    click "${win_of[Dora]}" "$CLIENT_OK"
    expect_bytes "$played_wire" "RGSTR 1 Dora"
    step "four messages in one receive, a line in two pieces"
    expect_lines "Dora's transcript" "${win_of[Dora]}" "$CLIENT_TRANSCRIPT" \
        "К нам подключился Dora" "Ann:first line" "К нам подключился Cid" "Cid:hello all" "Ann:two pieces here" \
        -- "DATAG" "RGSTR"
    expect_lines "Dora's user list" "${win_of[Dora]}" "$CLIENT_LIST" "Ann" "Dora" "Cid" -- "RGSTR"

    step "Dora types a tag inside her text"
    click "${win_of[Dora]}" "$CLIENT_INPUT" 8
    type_text "see DATAG x"
    xdotool key ctrl+Return
    expect_bytes "$played_wire" "DATAG Dora:see DATAG\u00a0x"
    close_window Dora
    expect_bytes "$played_wire" "DISCN Dora"
    wait_exit "$played" 5
    [ "$rc" -eq 0 ] || fail "the played server ended with $rc: $(cat "$out/played-server.log")"
    step "passed"
else
    join Мирослава 0 400
    join Alice 560 400
    say Мирослава "Всем привет!"
    say Alice "Привет, Мирослава! How are you?"
    say Мирослава "Отлично, спасибо."
    close_observer
    # The wire carried the last line; let the windows draw it.
    sleep 1
    screenshots Alice
    close_window Alice
    close_window Мирослава
    close_server
    step "done"
fi
