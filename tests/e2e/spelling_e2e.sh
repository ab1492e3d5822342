#!/usr/bin/env bash
# The input box's spelling and the lines that name the user, in real windows:
# the real Halvern and client on a virtual display, the system's Russian and
# English dictionaries, and a user of the test's own on a raw connection. The
# screen is read back by colour: the red of the wavy underline under a
# misspelled word, the tint behind a line that names the user.
#
#   spelling_e2e.sh BINDIR OUTDIR     exit 0 when every check passes
#
# BINDIR holds Halvern, main and xwin; OUTDIR gets logs and screenshots
# (spelling.png, mention.png, or failure.png). Runs in a network namespace of
# its own (port 5000).
set -euo pipefail

if [ -z "${SPELLING_E2E_NAMESPACE:-}" ]; then
    export SPELLING_E2E_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then exec unshare -n -- bash "$0" "$@"; fi
    exec unshare -rn -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The pixels of control $2 of window $1, as "red tinted width" counts: red
# ones (the underline), and the rows mostly tinted with the selection's
# colour over the white of the page (a highlighted line).
colours() {
    local left top width height
    read -r left top width height <<<"$2"
    shoot "$1" "$work/window.png" 2>/dev/null || return 1
    convert "$work/window.png" -crop "${width}x${height}+${left}+${top}" +repage -depth 8 rgb:- |
        perl -e '
            local $/; my @p = unpack("C*", <STDIN>); my $w = $ARGV[0];
            my ($red, $rows) = (0, 0);
            for (my $y = 0; $y * $w * 3 < @p; ++$y) {
                my $tinted = 0;
                for my $x (0 .. $w - 1) {
                    my ($r, $g, $b) = @p[($y * $w + $x) * 3 .. ($y * $w + $x) * 3 + 2];
                    ++$red if $r >= 200 && $r - $g >= 80 && $r - $b >= 80;  # anti-aliased, never pure
                    ++$tinted if $r >= 150 && $b >= $r + 15 && $b < 255;
                }
                ++$rows if $tinted * 3 > $w;
            }
            print "$red $rows\n";' "$width"
}

# Waits up to 10 s until the counts of control $3 of window $2 satisfy the
# perl condition $4 over $red and $rows; $1 names it in the failure.
expect_colours() {
    local what=$1 win=$2 region=$3 condition=$4 red rows deadline=$((SECONDS + 10))
    while :; do
        read -r red rows < <(colours "$win" "$region")
        perl -e "my (\$red, \$rows) = @ARGV; exit(($condition) ? 0 : 1)" "$red" "$rows" && return 0
        [ $SECONDS -ge $deadline ] && fail "$what: $red red pixels, $rows tinted rows"
        sleep 0.3
    done
}

start_display
"$bin/xwin" keys "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя" ||
    fail "cannot bind keys for Cyrillic"

step "start Halvern"
launch_server
place "$server_win" 0 0
click "$server_win" "$SERVER_BUTTON"
connect_observer Observer

step "Саша joins"
"$bin/main" >"$out/main-Саша.log" 2>&1 &
client=$!
pids+=("$client")
win=$(window_of "Клиент" "$client")
place "$win" 560 0
fill "$win" "$CLIENT_ADDRESS" "127.0.0.1"
fill "$win" "$CLIENT_NAME" "Саша"
click "$win" "$CLIENT_OK"
expect_wire "DATAG К нам подключился Саша"
raw_join Петя

step "a right word is not underlined, a misspelled one is"
click "$win" "$CLIENT_INPUT" 8
type_text "Петя, как "
sleep 1   # the dictionaries load in about 0.2 s
expect_colours "the input box with right words" "$win" "$CLIENT_INPUT" '$red == 0'
type_text "каг "
expect_colours "the input box with \"каг\"" "$win" "$CLIENT_INPUT" '$red >= 8'
shoot "$win" "$shots/spelling.png"

step "a line that names Саша, declined, is tinted; one that only holds the name is not"
expect_colours "the transcript before" "$win" "$CLIENT_TRANSCRIPT" '$rows == 0'
raw_say Петя "передай Саше привет"
expect_colours "one line to Саша" "$win" "$CLIENT_TRANSCRIPT" '$rows >= 8 && $rows <= 30'
read -r _ one < <(colours "$win" "$CLIENT_TRANSCRIPT")
raw_say Петя "Сашка, Янтарь"
sleep 1
expect_colours "a line not to Саша" "$win" "$CLIENT_TRANSCRIPT" "\$rows == $one"
raw_say Петя "с Сашей тоже"
expect_colours "two lines to Саша" "$win" "$CLIENT_TRANSCRIPT" "\$rows >= 2 * $one - 2 && \$rows <= 2 * $one + 2"
shoot "$win" "$shots/mention.png"

"$bin/xwin" close "$win" || fail "the client's window refused WM_DELETE_WINDOW"
wait_exit "$client" 10
[ "$rc" -eq 0 ] || fail "the client ended with $rc"
[ ! -s "$out/main-Саша.log" ] || fail "the client reported: $(cat "$out/main-Саша.log")"
step "passed"
