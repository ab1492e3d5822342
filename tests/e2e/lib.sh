# What the end-to-end scripts share: a private virtual display, windows found,
# clicked, typed into and read back (OCR), and a TCP observer of the wire.
# Sourced after the script has set mode (test|demo), bin (holding Halvern,
# main and xwin), out (for screenshots and logs) and, if it needs more tools
# than these, more_tools; sets shots and work. With desktop=wayland the
# programs run natively on a headless sway instead (the sway_* helpers below;
# bin holds wlpointer, not xwin).
# shellcheck shell=bash

mkdir -p "$out/screenshots"
rm -f "$out/screenshots/failure.png"
out=$(cd "$out" && pwd)
shots=$out/screenshots
work=$(mktemp -d)

export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
export OMP_THREAD_LIMIT=1   # tesseract's threads only slow a busy machine down
unset WAYLAND_DISPLAY SESSION_MANAGER

# The demo only photographs the windows; the test reads them back.
tools=(Xvfb xdotool import iconv perl ${more_tools[@]+"${more_tools[@]}"})
programs=(Halvern main xwin)
if [ "${desktop:-x11}" = wayland ]; then
    export QT_QPA_PLATFORM=wayland
    unset DISPLAY
    tools=(sway swaymsg wtype grim setpriv iconv perl ${more_tools[@]+"${more_tools[@]}"})
    programs=(Halvern main wlpointer)
fi
if [ "$mode" = test ]; then tools+=(convert tesseract); fi
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (run ./setup.sh --$mode)" >&2; exit 1; }
done
for program in "${programs[@]}"; do
    [ -x "$bin/$program" ] || { echo "missing $bin/$program (build first)" >&2; exit 1; }
done

# ---------------------------------------------------------------- housekeeping

pids=() xvfb="" observer="" watchdog=""
cleanup() {
    trap - EXIT INT TERM
    local p
    {
        for p in ${pids[@]+"${pids[@]}"} $observer; do kill -9 "$p" || true; done
        [ -n "$watchdog" ] && kill "$watchdog"
        # Xvfb removes its lock and socket as it goes.
        [ -n "$xvfb" ] && kill "$xvfb" && wait "$xvfb"
        rm -rf "$work"
    } 2>/dev/null || true
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 1' INT TERM

# The whole run stays well within ctest's limit even if a wait below misjudges.
(
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    sleep 140 >/dev/null &
    sleeper=$!
    wait $sleeper 2>/dev/null
    echo "FAIL: the run took too long" >&2
    kill -TERM $$
) &
watchdog=$!

step() { echo "== [$SECONDS s] $*"; }
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        grim "$shots/failure.png" 2>/dev/null || true
    else
        import -window root "$shots/failure.png" 2>/dev/null || true
    fi
    echo "the screen at the failure: $shots/failure.png" >&2
    exit 1
}

# Xvfb on the first free display of :90-:99; -noreset keeps it from resetting
# between clients.
start_display() {
    local n i
    for n in 90 91 92 93 94 95 96 97 98 99; do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
        xvfb=$!
        for i in $(seq 50); do
            kill -0 "$xvfb" 2>/dev/null || break
            if DISPLAY=":$n" xdotool getmouselocation >/dev/null 2>&1 && kill -0 "$xvfb" 2>/dev/null; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        xvfb=""
    done
    fail "no free display among :90-:99"
}

# Waits for a child process to end, at most $2 seconds (then kills it); sets
# rc to its exit code.
wait_exit() {
    local pid=$1 deadline=$((SECONDS + $2)) state=""
    while [ -r "/proc/$pid/stat" ] && read -r _ _ state _ <"/proc/$pid/stat" 2>/dev/null && [ "$state" != Z ]; do
        if [ $SECONDS -ge $deadline ]; then
            kill -9 "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
    rc=0
    { wait "$pid" || rc=$?; } 2>/dev/null
}

# ---------------------------------------------------------------- windows

# Controls by their place in the window's client area: left top width height.
SERVER_BUTTON="16 16 217 25" SERVER_LOG="8 48 409 289" SERVER_LIST="424 48 105 289"
CLIENT_ADDRESS="48 72 121 21" CLIENT_NAME="320 72 121 21" CLIENT_OK="208 216 75 25"
CLIENT_TRANSCRIPT="0 0 401 225" CLIENT_INPUT="0 240 401 89" CLIENT_LIST="408 8 121 225" CLIENT_SEND="424 272 75 25"

# The window titled $1 that process $2 shows.
window_of() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then sway_window_of "$@"; return; fi
    "$bin/xwin" wait "$1" "$2" 10000 || fail "no window \"$1\" of process $2"
}

# Starts Halvern, logging to $out/Halvern.log; sets server (its process) and
# server_win (its window).
launch_server() {
    "$bin/Halvern" >"$out/Halvern.log" 2>&1 &
    server=$!
    pids+=("$server")
    server_win=$(window_of "Сервер" "$server")
}

# Clicks into control "$2" of window $1, at its centre or, with $3, that many
# pixels below its top.
click() {
    local win=$1 wx wy ww wh left top width height y
    read -r wx wy ww wh < <("$bin/xwin" geometry "$win") || fail "window $win is gone"
    read -r left top width height <<<"$2"
    y=$((wy + top + ${3:-$((height / 2))}))
    xdotool mousemove --sync $((wx + left + width / 2)) "$y" click 1
    sleep 0.15
}

# Types at a person's pace, and lets the last key arrive.
type_text() {
    xdotool type --delay 35 -- "$1"
    sleep 0.4
}

# Replaces the text of an edit box.
fill() {
    click "$1" "$2"
    xdotool key ctrl+a
    type_text "$3"
}

# Moves a window, as a person drags it, and waits until it is there.
place() {
    local win=$1 x=$2 y=$3 i gx gy rest
    xdotool windowmove "$win" "$x" "$y"
    for i in $(seq 50); do
        read -r gx gy rest < <("$bin/xwin" geometry "$win")
        [ "$gx $gy" = "$x $y" ] && return 0
        sleep 0.05
    done
    fail "window $win did not move to $x,$y"
}

# Checks that a window sits where its form data puts it.
expect_at() {
    local win=$1 what=$2 gx gy gw gh
    read -r gx gy gw gh < <("$bin/xwin" geometry "$win")
    [ "$gx $gy $gw $gh" = "$3" ] || fail "$what window at $gx $gy size $gw x $gh, expected $3"
}

# Checks that a window shows the program's icon (in the taskbar and title bar).
expect_icon() {
    local sizes
    sizes=$("$bin/xwin" icon "$1") || fail "the $2 window has no icon"
    [[ " $sizes " == *" 48x48 "* ]] || fail "the $2 window's icon comes in $sizes, not 48x48"
}

# ---------------------------------------------------------------- reading the screen

# OCR of control "$2" of window $1 (UTF-8 on stdout); the crop is made grey,
# magnified three times and cut to black and white at threshold $3 (in %),
# which makes 8-point text legible to tesseract.
ocr() {
    local left top width height
    read -r left top width height <<<"$2"
    shoot "$1" "$work/window.png" 2>/dev/null || return 1
    convert "$work/window.png" -crop "${width}x${height}+${left}+${top}" +repage \
        -colorspace Gray -resize 300% -threshold "$3%" "$work/crop.png"
    tesseract "$work/crop.png" - -l rus+eng --psm 6 2>/dev/null
}

# A screenshot of window $1 into file $2.
shoot() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        local x y w h
        read -r x y w h < <(sway_geometry "$1") || return 1
        grim -g "$x,$y ${w}x$h" "$2"
    else
        import -window "$1" "$2"
    fi
}

# Each threshold misreads some words ("Boris" as "Воп$" at 60%): a reading
# counts when one of them gives it whole.
OCR_THRESHOLDS="60 50"

# OCR text and expectations alike: lower case, the Latin/Cyrillic look-alikes
# that OCR swaps made one, blanks and punctuation dropped.
OCR_NORM='
    sub norm {
        my $s = lc shift;
        $s =~ tr/авекмнопрстухиьгё01l|/abekmhonpctyxubreoiii/;
        $s =~ s/[^\p{L}\p{N}]//g;
        return $s;
    }'

# Compares OCR text with expectations, both as norm makes them. Arguments:
# the OCR text, then texts that must appear, then "--" and texts that must not.
matches() {
    perl -CSDA -Mutf8 -e "$OCR_NORM"'
        my $seen = norm(shift @ARGV);
        my $present = 1;
        for my $text (@ARGV) {
            if ($text eq "--") { $present = 0; next; }
            my $found = index($seen, norm($text)) >= 0;
            exit 1 if $found != $present;
        }
        exit 0;' "$@"
}

# Like matches, line by line: every text before "--" stands in exactly one
# line of the OCR text (not cut, not shown twice); the texts after it in none.
matches_lines() {
    perl -CSDA -Mutf8 -e "$OCR_NORM"'
        my @lines = map { norm($_) } split /\n/, shift @ARGV;
        my $present = 1;
        for my $text (@ARGV) {
            if ($text eq "--") { $present = 0; next; }
            my $t = norm($text);
            my $count = grep { index($_, $t) >= 0 } @lines;
            exit 1 if $count != ($present ? 1 : 0);
        }
        exit 0;' "$@"
}

# Waits up to 10 s until control "$4" of window $3 reads as the checker $1
# (matches or matches_lines) accepts with $5...; $2 names it in the failure.
expect_read() {
    local check=$1 what=$2 win=$3 region=$4 text threshold deadline=$((SECONDS + 10))
    shift 4
    while :; do
        for threshold in $OCR_THRESHOLDS; do
            text=$(ocr "$win" "$region" "$threshold") || text=""
            "$check" "$text" "$@" && return 0
        done
        [ $SECONDS -ge $deadline ] && fail "$what reads ($check):
$text
--- expected: $*"
        sleep 0.3
    done
}
expect_shows() { expect_read matches "$@"; }
expect_lines() { expect_read matches_lines "$@"; }

# ---------------------------------------------------------------- the wire

# A TCP client of the test's own that hears what the server sends to every
# connection: every notice, chat line and departure. Given a name it
# registers, and may stay all along. Without one it shows in no list and no
# log, but the server closes it after 30 s without a name: for short runs
# (the demo), ended with close_observer.
connect_observer() {
    local name=${1:-} deadline=$((SECONDS + 10))
    until exec {wire}<>/dev/tcp/127.0.0.1/5000; do
        [ $SECONDS -ge $deadline ] && fail "nothing listens on port 5000"
        sleep 0.2
    done 2>/dev/null
    cat <&"$wire" >"$out/wire.bin" &
    observer=$!
    if [ -n "$name" ]; then printf 'RGSTR 1 %s' "$name" >&"$wire"; fi
    exec {wire}<&-
    if [ -n "$name" ]; then expect_wire "RGSTR 1&$name"; fi
}

# Ends the observer's connection; it must still be open (an unnamed one not
# yet closed by the server).
close_observer() {
    kill -0 "$observer" 2>/dev/null || fail "the server closed the observer's connection (a run without a name over 30 s?)"
    kill "$observer"
    wait_exit "$observer" 5
    observer=""
}

# Waits until the observer has received the bytes of $1 (UTF-8 here, sent in
# Windows-1251; printf escapes such as \r\n allowed).
expect_wire() {
    local pattern deadline=$((SECONDS + 10))
    pattern=$(printf '%b' "$1" | iconv -f UTF-8 -t CP1251) || fail "no Windows-1251 for $1"
    until perl -e 'local $/; open my $f, "<:raw", $ARGV[1] or exit 1; exit(index(<$f>, $ARGV[0]) >= 0 ? 0 : 1)' \
            "$pattern" "$out/wire.bin"; do
        [ $SECONDS -ge $deadline ] && fail "the wire never carried: $1"
        sleep 0.1
    done
}

# Windows-1251 bytes of $1 (UTF-8; printf escapes such as \u00a0 allowed).
ansi() { printf '%b' "$1" | iconv -f UTF-8 -t CP1251 || fail "no Windows-1251 for $1"; }

# Waits until file $1 holds the bytes of $2 (as for expect_wire).
expect_bytes() {
    local file=$1 pattern deadline=$((SECONDS + 10))
    pattern=$(ansi "$2")
    until perl -e 'local $/; open my $f, "<:raw", $ARGV[1] or exit 1; exit(index(<$f>, $ARGV[0]) >= 0 ? 0 : 1)' \
            "$pattern" "$file"; do
        [ $SECONDS -ge $deadline ] && fail "$file never held: $2"
        sleep 0.1
    done
}

# A server played by the test on port 5000, for bytes that a real server
# never sends the same way: it takes one client and works through its
# arguments, each "wait=BYTES" (until the client has sent them), "send=BYTES"
# (one send) or "pause=SECONDS"; then it reads until the client closes.
# Everything the client sends goes to $1.
play_server() {
    local wire=$1 deadline=$((SECONDS + 10))
    shift
    rm -f "$wire"
    perl -e '
        use strict; use warnings; use IO::Socket::INET; use Socket qw(IPPROTO_TCP TCP_NODELAY);
        use Time::HiRes qw(sleep);
        my $wire = shift;
        my $listener = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 5000, Listen => 1,
                                             ReuseAddr => 1) or die "listen: $!";
        open my $out, ">:raw", $wire or die "$wire: $!";
        $out->autoflush(1);
        my $peer = $listener->accept or die "accept: $!";
        $peer->setsockopt(IPPROTO_TCP, TCP_NODELAY, 1);  # each send goes out at once
        my $seen = "";
        my $read = sub {
            my $n = sysread($peer, my $chunk, 65536);
            return 0 unless $n;
            print $out $chunk;
            $seen .= $chunk;
            return 1;
        };
        for my $step (@ARGV) {
            my ($what, $bytes) = split /=/, $step, 2;
            if ($what eq "wait") { while (index($seen, $bytes) < 0) { $read->() or die "closed before $bytes" } }
            elsif ($what eq "send") { syswrite($peer, $bytes) == length $bytes or die "send: $!" }
            elsif ($what eq "pause") { sleep $bytes }
        }
        1 while $read->();' "$wire" "$@" >"$out/played-server.log" 2>&1 &
    played=$!
    pids+=("$played")
    until [ -e "$wire" ]; do
        [ $SECONDS -ge $deadline ] && fail "the played server did not start: $(cat "$out/played-server.log")"
        sleep 0.1
    done
}

# ---------------------------------------------------------------- Wayland (sway)

# sway 1.7, headless, with the programs as native Wayland clients. It refuses
# to run as root: it runs as nobody in a runtime folder of its own, and the
# programs (root) connect by absolute paths, with a runtime folder of theirs.
# Every program window floats at its own size with neither border nor title,
# so a window's rectangle is its client area. Its seat gets a keyboard (wtype,
# kept waiting) and a pointer (wlpointer): without them nobody takes a key or
# a click, and a keyboard that came with a key would lose that key. Sets
# WAYLAND_DISPLAY and SWAYSOCK; $1 adds lines to the configuration.
start_sway() {
    local dir=$work/sway deadline=$((SECONDS + 10)) sock
    chmod 711 "$work"
    mkdir -m 700 "$dir" "$work/run"
    chown 65534:65534 "$dir"
    export XDG_RUNTIME_DIR=$work/run
    cat >"$dir/config" <<CONF
output HEADLESS-1 resolution 1024x768 position 0 0
xwayland disable
seat seat0 fallback true
focus_on_window_activation urgent
default_floating_border none
for_window [app_id="^org\.halvern\."] floating enable, border none
${1:-}
CONF
    chmod 644 "$dir/config"
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$dir" \
        XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$dir/config" >"$out/sway.log" 2>&1 &
    pids+=($!)
    until [ -S "$dir/wayland-1" ] && sock=$(compgen -G "$dir/sway-ipc.*.sock"); do
        [ $SECONDS -ge $deadline ] && fail "sway did not start: $(cat "$out/sway.log")"
        sleep 0.1
    done
    export WAYLAND_DISPLAY=$dir/wayland-1 SWAYSOCK=$sock
    wtype -s 2000000000 &
    pids+=($!)
    "$bin/wlpointer" >"$work/wlpointer" &
    pids+=($!)
    until [ "$(swaymsg -t get_seats | perl -MJSON::PP -0777 -ne 'print decode_json($_)->[0]{capabilities}')" = 3 ]; do
        [ $SECONDS -ge $deadline ] && fail "the seat got no keyboard and pointer"
        sleep 0.1
    done
}

# What sway knows of its window $1 (a con_id): "x y width height app_id
# focused urgent", the flags 0 or 1.
sway_window() {
    swaymsg -t get_tree | perl -MJSON::PP -0777 -e '
        my $id = shift @ARGV;
        my @todo = (decode_json(<STDIN>));
        while (my $n = shift @todo) {
            if ($n->{id} == $id) {
                my $r = $n->{rect};
                print join(" ", @$r{qw(x y width height)}, $n->{app_id} // "-",
                           $n->{focused} ? 1 : 0, $n->{urgent} ? 1 : 0), "\n";
                exit 0;
            }
            push @todo, @{$n->{nodes}}, @{$n->{floating_nodes}};
        }
        exit 1;' "$1"
}
sway_geometry() { sway_window "$1" | cut -d" " -f1-4; }

# The window titled $1 that process $2 shows, once mapped: its con_id.
sway_window_of() {
    local deadline=$((SECONDS + 10)) id
    until id=$(swaymsg -t get_tree | perl -MJSON::PP -0777 -e '
            my ($title, $pid) = @ARGV;
            utf8::decode($title);
            my @todo = (decode_json(<STDIN>));
            while (my $n = shift @todo) {
                if (($n->{pid} // 0) == $pid && ($n->{name} // "") eq $title && $n->{rect}{width} > 0) {
                    print $n->{id};
                    exit 0;
                }
                push @todo, @{$n->{nodes}}, @{$n->{floating_nodes}};
            }
            exit 1;' "$1" "$2"); do
        [ $SECONDS -ge $deadline ] && fail "no window \"$1\" of process $2"
        sleep 0.1
    done
    echo "$id"
}

sway_place() { swaymsg -q "[con_id=$1] move position $2 $3" || fail "window $1 did not move"; }
sway_focus() {
    swaymsg -q "[con_id=$1] focus" || fail "window $1 took no focus"
    sleep 0.5
}

# Clicks into control "$2" of window $1, at its centre or, with $3, that many
# pixels below its top (as click).
sway_click() {
    local wx wy ww wh left top width height
    read -r wx wy ww wh < <(sway_geometry "$1") || fail "window $1 is gone"
    read -r left top width height <<<"$2"
    sway_click_at $((wx + left + width / 2)) $((wy + top + ${3:-$((height / 2))}))
}
sway_click_at() {
    swaymsg -q seat - cursor set "$1" "$2"
    swaymsg -q seat - cursor press button1
    swaymsg -q seat - cursor release button1
    sleep 0.15
}

# Types at a person's pace (Cyrillic too), and lets the last key arrive.
sway_type() {
    wtype -d 20 -- "$1"
    sleep 0.3
}
# Presses key $2 with modifier $1 ("ctrl" "Return").
sway_key() { wtype -M "$1" -k "$2" -m "$1"; }

sway_fill() {
    sway_click "$1" "$2"
    sway_key ctrl a
    sway_type "$3"
}

# ---------------------------------------------------------------- a session bus

# A session bus of the test's own at $work/bus, for a notification server;
# sets DBUS_SESSION_BUS_ADDRESS. No service directories: a call to a name
# nobody owns yet must not start a service with the machine's settings.
start_session_bus() {
    local deadline=$((SECONDS + 10))
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/bus-address" 2>"$out/dbus.log" &
    pids+=($!)
    until [ -s "$work/bus-address" ]; do
        [ $SECONDS -ge $deadline ] && fail "the session bus did not start: $(cat "$out/dbus.log")"
        sleep 0.1
    done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
}

# Waits up to 10 s until the notification server $1 (its log in $2) owns
# the notification service's name on the test's session bus.
await_notification_service() {
    local deadline=$((SECONDS + 10))
    until dbus-send --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.Notifications 2>/dev/null | grep -q true; do
        [ $SECONDS -ge $deadline ] && fail "$1 did not start: $(tail "$2")"
        sleep 0.1
    done
}

# ---------------------------------------------------------------- users on raw connections

declare -A fd_of

# Sends the Windows-1251 bytes of $2 on the connection of $1 in one write:
# the server takes one receive as one message.
raw_send() {
    perl -e 'syswrite(STDOUT, $ARGV[0]) == length $ARGV[0] or exit 1' "$(ansi "$2")" >&"${fd_of[$1]}" ||
        fail "$1 could not send"
}

# A user of the test's own on a raw connection; reads and drops what it gets.
raw_join() {
    local name=$1 fd
    exec {fd}<>/dev/tcp/127.0.0.1/5000
    fd_of[$name]=$fd
    cat <&"$fd" >/dev/null &
    pids+=($!)
    raw_send "$name" "RGSTR 1 $name"
    expect_wire "DATAG К нам подключился $name"
}

# $1 says $2 (printf escapes allowed); the server relayed it before the next.
raw_say() {
    raw_send "$1" "DATAG $1:$2"
    expect_wire "DATAG $1:$2"
}

# $1, joined with raw_join, leaves; the server relayed the notice.
raw_leave() {
    raw_send "$1" "DISCN $1"
    expect_wire "DATAG Нас покинул $1"
}

# ---------------------------------------------------------------- a sound server

# PulseAudio with a null sink as its only output, reached only through the
# socket it makes in $work; its home is the test's, and it spawns no other.
# Sets PULSE_SERVER for every program started after it.
start_sound_server() {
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

# Records what the null sink plays into $out/$1.raw (16 kHz mono) until
# stop_recording. parec needs the short latency: with its default the first
# recording came out silent.
start_recording() {
    recording=$out/$1.raw
    parec --latency-msec=50 -d null.monitor --raw --format=s16le --rate=16000 --channels=1 >"$recording" &
    recorder=$!
    pids+=("$recorder")
    sleep 0.3
}

# Lets a sound that began play out (the theme's message sound lasts 1 s),
# stops the recording, and prints its RMS and energy (full scale 1).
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

# RMS of a sound clearly heard (the theme's message sound alone measures
# about 0.010) and of silence (the null sink gives exact zeros).
SOUND_HEARD=0.002 SOUND_SILENT=0.0002

# The recording is heard ($1 heard) or silent ($1 silent); $2 names it. Sets
# last_energy.
expect_sound() {
    local rms energy op=">" bound=$SOUND_HEARD
    [ "$1" = silent ] && op="<" bound=$SOUND_SILENT
    read -r rms energy < <(stop_recording)
    echo "   $2: RMS $rms, energy $energy"
    python3 -c "import sys; sys.exit(not float('$rms') $op $bound)" || fail "$2: RMS $rms, not $1"
    last_energy=$energy
}
