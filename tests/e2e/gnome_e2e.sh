#!/usr/bin/env bash
# The chat client on GNOME Shell 43: a real shell, headless, as nobody, with
# its own notification daemon on the test's private bus; both programs as
# native Wayland windows; a real pointer (a virtual device inside the shell)
# clicks the chat line's notification in the message list that the top bar's
# clock opens, and the shell's focus window is read before and after. The
# sound goes through the shell (the notification's sound-name hint), so the
# client itself plays nothing: a PulseAudio null sink records it.
#
#   gnome_e2e.sh BINDIR OUTDIR [x11]    exit 0 when every check passes
#
# With "x11" the shell starts XWayland and the client runs there as an X11
# program (QT_QPA_PLATFORM=xcb); the server stays a Wayland window, and the
# minimized round, the same for both, is left out.
#
# BINDIR holds Halvern and main; OUTDIR gets logs and a screenshot of a
# failure. Runs in a network namespace of its own.
set -euo pipefail

if [ -z "${GNOME_E2E_NAMESPACE:-}" ]; then
    export GNOME_E2E_NAMESPACE=1
    exec unshare -n -- bash "$0" "$@"
fi
ip link set lo up

mode=test bin=$(cd "${1:?bindir}" && pwd) out=${2:?outdir} client_platform=${3:-wayland}
more_tools=(gnome-shell gjs gdbus setpriv dbus-daemon dbus-monitor pulseaudio pactl parec python3 ss)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
export QT_QPA_PLATFORM=wayland
# The programs' runtime folder must be theirs alone; $work is opened below.
export XDG_RUNTIME_DIR=$work/programs-run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# ---------------------------------------------------------------- the shell

# The shell runs as nobody: its home, runtime folder and the bus's socket lie
# where nobody may go, below a folder it may pass through.
shell_user=65534
chmod 711 "$work"
shell_dir=$work/shell
mkdir -p "$shell_dir/home" "$shell_dir/run" "$shell_dir/services" "$shell_dir/data/applications" "$shell_dir/bin"
chmod 755 "$shell_dir"
chmod 700 "$shell_dir/home" "$shell_dir/run"
chown "$shell_user:$shell_user" "$shell_dir/home" "$shell_dir/run"

# The client's desktop entry as the package installs it, so that the shell
# knows the program as "Halvern Chat". Its command, on the shell's PATH, only
# tells that the shell started a second client instead of showing the first.
install_desktop_entry() {
    local entry=$bin/../data/org.halvern.Chat.desktop
    [ -r "$entry" ] || fail "no desktop entry at $entry (build first)"
    cp "$entry" "$shell_dir/data/applications/"
    printf '#!/bin/sh\ntouch "%s"\n' "$shell_dir/home/launched" >"$shell_dir/bin/halvern-chat"
    chmod 755 "$shell_dir/bin/halvern-chat"
}

# One bus for the shell's session and system alike, open to every user. Its
# only service is the shell's notification daemon (gjs), so no other
# notification server can be started on it.
start_bus() {
    local deadline=$((SECONDS + 10))
    cp /usr/share/dbus-1/services/org.gnome.Shell.Notifications.service "$shell_dir/services/"
    cat >"$shell_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$shell_dir/bus</listen>
  <servicedir>$shell_dir/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$shell_dir/bus.conf" --nofork --print-address=1 >"$work/bus-address" 2>"$out/dbus.log" &
    bus_pid=$!
    until [ -s "$work/bus-address" ]; do
        [ $SECONDS -ge $deadline ] && fail "the bus did not start: $(cat "$out/dbus.log")"
        sleep 0.1
    done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$shell_dir/bus"
}

# JavaScript inside the shell (its Eval, open under --unsafe-mode): $1 is
# the body of a function; what it returns comes back as JSON on stdout.
shell_eval() {
    local code reply
    code="encodeURIComponent(JSON.stringify((() => { $1 })()))"
    code=${code//\\/\\\\}
    code=${code//\'/\\\'}
    reply=$(gdbus call --session --timeout 10 --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "'$code'" 2>/dev/null) || return 1
    [[ $reply == "(true, '\""* ]] || return 1
    reply=${reply#"(true, '\""}
    reply=${reply%\"\')}
    printf '%b\n' "${reply//%/\\x}"
}

# A JSON string as shell_eval prints it, without its quotes (ours carry no
# escapes).
json_text() {
    local value
    read -r value
    value=${value#\"}
    echo "${value%\"}"
}

start_shell() {
    step "GNOME Shell, headless, as nobody"
    local deadline=$((SECONDS + 40))
    setpriv --reuid=$shell_user --regid=$shell_user --clear-groups env -i PATH="$shell_dir/bin:/usr/bin:/bin" \
        XDG_DATA_DIRS="$shell_dir/data:/usr/share" \
        HOME="$shell_dir/home" XDG_RUNTIME_DIR="$shell_dir/run" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" GSETTINGS_BACKEND=memory XDG_SESSION_TYPE=wayland \
        LANG=C.UTF-8 gnome-shell --wayland --headless $([ "$client_platform" = x11 ] || echo --no-x11) \
        --virtual-monitor=1280x1024 --unsafe-mode \
        --wayland-display=wayland-halvern >"$out/gnome-shell.log" 2>&1 &
    shell_pid=$!
    until shell_eval 'return 1;' >/dev/null; do
        kill -0 "$shell_pid" 2>/dev/null || fail "the shell ended: $(tail "$out/gnome-shell.log")"
        [ $SECONDS -ge $deadline ] && fail "the shell does not answer: $(tail "$out/gnome-shell.log")"
        sleep 0.2
    done
    export WAYLAND_DISPLAY=$shell_dir/run/wayland-halvern
    # The shell starts in the overview once its start-up is over; it is left
    # for the desktop only then.
    shell_eval "new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'}).set_boolean('enable-animations', false);
        return true;" >/dev/null || fail "the shell's animations stay on"
    until [ "$(shell_eval "if (Main.layoutManager._startingUp) return false;
                Main.overview.hide(); return !Main.overview.visible;")" = true ]; do
        [ $SECONDS -ge $deadline ] && fail "the shell stays in its overview"
        sleep 0.2
    done
    # A pointer and a keyboard of the test's own on the shell's seat.
    shell_eval "const C = imports.gi.Clutter; const seat = C.get_default_backend().get_default_seat();
        global._p = seat.create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
        global._k = seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE);
        global._focusChanges = [];
        global.display.connect('notify::focus-window', () => {
            const w = global.display.focus_window;
            global._focusChanges.push([Date.now(), w ? w.get_pid() : 0]);
        });
        return true;" >/dev/null || fail "the shell took no virtual devices"
}

# The shell ends before its bus: with the bus gone first it leaves its files.
stop_shell() {
    if [ -n "${shell_pid:-}" ] && kill "$shell_pid" 2>/dev/null; then wait_exit "$shell_pid" 5; fi
    [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
}

# Clicks the virtual pointer at $1,$2 (the shell's stage).
pointer_click() {
    shell_eval "const C = imports.gi.Clutter; global._p.notify_absolute_motion(C.CURRENT_TIME, $1, $2); return true;" \
        >/dev/null || fail "the pointer did not move"
    sleep 0.15
    shell_eval "const C = imports.gi.Clutter; global._pressedAt = Date.now();
        global._p.notify_button(C.CURRENT_TIME, C.BUTTON_PRIMARY, C.ButtonState.PRESSED);
        global._p.notify_button(C.CURRENT_TIME, C.BUTTON_PRIMARY, C.ButtonState.RELEASED); return true;" \
        >/dev/null || fail "the pointer did not click"
    sleep 0.3
}

# Types ASCII $1 on the virtual keyboard (the shell's layout is "us"); with
# $2 "select", Ctrl+A first.
keyboard_type() {
    shell_eval "const C = imports.gi.Clutter; const k = global._k, t = C.CURRENT_TIME;
        if ('${2:-}' === 'select') {
            k.notify_keyval(t, C.KEY_Control_L, C.KeyState.PRESSED);
            k.notify_keyval(t, C.KEY_a, C.KeyState.PRESSED); k.notify_keyval(t, C.KEY_a, C.KeyState.RELEASED);
            k.notify_keyval(t, C.KEY_Control_L, C.KeyState.RELEASED);
        }
        for (const ch of '$1') {
            const sym = C.unicode_to_keysym(ch.codePointAt(0));
            k.notify_keyval(t, sym, C.KeyState.PRESSED); k.notify_keyval(t, sym, C.KeyState.RELEASED);
        }
        return true;" >/dev/null || fail "the keyboard did not type"
    sleep 0.4
}

# "PID TITLE" of the shell's focus window, or "none".
FOCUS_JS="const w = global.display.focus_window; return w ? w.get_pid() + ' ' + w.get_title() : 'none';"
focus_window() { shell_eval "$FOCUS_JS" | json_text; }

# The client area's corner of the window titled $1 of process $2, waited
# for. Qt draws a Wayland window's frame itself: the client area lies 3 px
# right of the frame's corner and 30 px below. An X11 window's frame is the
# shell's.
window_corner() {
    local deadline=$((SECONDS + 10)) corner
    until corner=$(shell_eval "const w = global.display.list_all_windows().find(w =>
                w.get_pid() === $2 && w.get_title() === '$1');
            if (!w) return '';
            if (w.get_client_type() === 1) {
                const r = w.frame_rect_to_client_rect(w.get_frame_rect()); return r.x + ' ' + r.y;
            }
            const r = w.get_frame_rect(); return (r.x + 3) + ' ' + (r.y + 30);" |
            json_text) && [ -n "$corner" ]; do
        [ $SECONDS -ge $deadline ] && fail "no window \"$1\" of process $2"
        sleep 0.2
    done
    echo "$corner"
}

# Moves the window of process $1 so that its frame's corner is at $2,$3.
move_window() {
    shell_eval "global.display.list_all_windows().find(w => w.get_pid() === $1).move_frame(true, $2, $3);
        return true;" >/dev/null || fail "process $1's window did not move"
    sleep 0.3
}

# Clicks control "$3" (left top width height) of a client area at $1 ($2 unused).
control_click() {
    local x y left top width height
    read -r x y <<<"$1"
    read -r left top width height <<<"$3"
    pointer_click $((x + left + width / 2)) $((y + top + height / 2))
}

# Waits until the focus window is process $1's; sets focus_delay to the
# seconds from the last press of the pointer's button to that change of
# focus, as the shell recorded them.
expect_focus() {
    local deadline=$((SECONDS + 5)) now
    until now=$(focus_window) && [ "${now%% *}" = "$1" ]; do
        [ $SECONDS -ge $deadline ] && fail "$2: the focus window is \"$now\", not process $1's"
        sleep 0.05
    done
    focus_delay=$(shell_eval "const c = global._focusChanges.find(c => c[0] >= global._pressedAt && c[1] === $1);
        return c ? ((c[0] - global._pressedAt) / 1000).toFixed(2) : 'unknown';" |
        json_text) || focus_delay=unknown
}

# Opens the message list from the clock and clicks the chat notification
# whose title is $1.
click_listed_notification() {
    local clock item deadline=$((SECONDS + 10))
    clock=$(shell_eval "const a = Main.panel.statusArea.dateMenu; const [x, y] = a.get_transformed_position();
        const [w, h] = a.get_transformed_size(); return Math.round(x + w / 2) + ' ' + Math.round(y + h / 2);" |
        json_text) || fail "no clock in the top bar"
    pointer_click $clock
    until item=$(shell_eval "const list = Main.panel.statusArea.dateMenu._messageList._notificationSection._messages;
            const m = list.find(m => m.notification && m.notification.title === '$1' &&
                m.notification.source.constructor.name === 'FdoNotificationDaemonSource');
            if (!m || !m.mapped) return '';
            const [x, y] = m.get_transformed_position(); const [w, h] = m.get_transformed_size();
            return Math.round(x + w / 2) + ' ' + Math.round(y + h / 2);" |
            json_text) && [ -n "$item" ]; do
        [ $SECONDS -ge $deadline ] && fail "the message list shows no notification \"$1\""
        sleep 0.2
    done
    pointer_click $item
}

# Waits until the shell holds a chat notification titled $1, under the
# heading of the client's desktop entry.
expect_notification() {
    local deadline=$((SECONDS + 10))
    until [ "$(shell_eval "return Main.messageTray.getSources().some(s =>
                s.constructor.name === 'FdoNotificationDaemonSource' && s.title === 'Halvern Chat' &&
                s.notifications.some(n => n.title === '$1'));")" = true ]; do
        [ $SECONDS -ge $deadline ] && fail "no notification \"$1\" in the shell"
        sleep 0.2
    done
}

# The screen at a failure, as the shell sees it (it writes the file as its
# own user).
fail() {
    echo "FAIL: $*" >&2
    if gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
            --method org.gnome.Shell.Screenshot.Screenshot false false "$shell_dir/home/failure.png" \
            >/dev/null 2>&1; then
        cp "$shell_dir/home/failure.png" "$shots/failure.png" && echo "the screen at the failure: $shots/failure.png" >&2
    fi
    exit 1
}

# ---------------------------------------------------------------- the run

trap 'stop_shell; cleanup' EXIT
install_desktop_entry
start_bus
start_shell
step "PulseAudio with a null sink"
start_sound_server
# The client's calls only: the shell's notification daemon (gjs) passes each
# on to the shell under another destination.
dbus-monitor "type='method_call',destination='org.freedesktop.Notifications',member='Notify'" >"$work/notify.log" 2>&1 &
pids+=($!)

step "Halvern (Wayland) and the chat client ($client_platform)"
"$bin/Halvern" >"$out/Halvern.log" 2>&1 &
server=$!
pids+=("$server")
window_corner "Сервер" "$server" >/dev/null
move_window "$server" 0 40
server_at=$(window_corner "Сервер" "$server")
control_click "$server_at" - "$SERVER_BUTTON"
deadline=$((SECONDS + 5))
until [ -n "$(ss -Hltn 'sport = :5000')" ]; do
    [ $SECONDS -ge $deadline ] && fail "Halvern does not listen after a click on its button"
    sleep 0.1
done
connect_observer Observer
raw_join Boris
if [ "$client_platform" = x11 ]; then
    display=$(shell_eval "return imports.gi.GLib.getenv('DISPLAY') + ' ' + imports.gi.GLib.getenv('XAUTHORITY');" |
        json_text) || fail "the shell did not tell its X display"
    read -r x_display x_authority <<<"$display"
    [ "$x_display" != null ] || fail "the shell started no XWayland"
    DISPLAY=$x_display XAUTHORITY=$x_authority QT_QPA_PLATFORM=xcb "$bin/main" >"$out/main.log" 2>&1 &
else
    "$bin/main" >"$out/main.log" 2>&1 &
fi
client=$!
pids+=("$client")
window_corner "Клиент" "$client" >/dev/null
type=$(shell_eval "return global.display.list_all_windows().find(w => w.get_pid() === $client).get_client_type();") ||
    fail "the shell did not tell the client window's type"
[ "$type" = "$([ "$client_platform" = x11 ] && echo 1 || echo 0)" ] ||
    fail "the client's window is of client type $type (0 Wayland, 1 X11), not $client_platform"
move_window "$client" 640 40
client_at=$(window_corner "Клиент" "$client")
control_click "$client_at" - "$CLIENT_NAME"
keyboard_type Alice select
control_click "$client_at" - "$CLIENT_OK"
expect_wire "DATAG К нам подключился Alice"
expect_focus "$client" "after login"

step "a line while the server's window has the focus"
control_click "$server_at" - "$SERVER_LOG"
expect_focus "$server" "a click on the server's window"
before=$(focus_window)
start_recording hinted
raw_say Boris "ты тут?"
expect_notification Boris
expect_sound silent "the client's own player while the shell plays the hint"
perl -0ne 'exit !(/string "sound-name"\s+variant\s+string "message-new-instant"/)' "$work/notify.log" ||
    fail "the notification carries no sound-name hint: $(cat "$work/notify.log")"
# The burst's update replaces the notification without a hint: the shell
# would play it again.
raw_say Boris "ну?"
deadline=$((SECONDS + 10))
until [ "$(grep -c 'member=Notify' "$work/notify.log")" -ge 2 ]; do
    [ $SECONDS -ge $deadline ] && fail "the burst's second line made no update"
    sleep 0.1
done
[ "$(grep -c '"sound-name"' "$work/notify.log")" = 1 ] ||
    fail "a burst of two lines carried the sound-name hint $(grep -c '"sound-name"' "$work/notify.log") times"
# GNOME Shell 43 activates the sender itself on a click on a notification without a default action.
perl -0ne 'exit !(/string "Boris"\s+string "ты тут\?"\s+array \[\s*\]/)' "$work/notify.log" ||
    fail "the notification carries actions on GNOME Shell 43: $(cat "$work/notify.log")"

step "a click on the listed notification brings the client to the front"
click_listed_notification Boris
expect_focus "$client" "after the click on the notification"
[ ! -e "$shell_dir/home/launched" ] || fail "the click started a second client instead of showing the first"
echo "   focus before the click: $before"
echo "   focus after the click:  $(focus_window) (seen $focus_delay s after the press)"

if [ "$client_platform" = wayland ]; then
step "the same with the client minimized"
control_click "$server_at" - "$SERVER_LOG"
expect_focus "$server" "a click on the server's window"
shell_eval "global.display.list_all_windows().find(w => w.get_pid() === $client).minimize(); return true;" >/dev/null
[ "$(shell_eval "return global.display.list_all_windows().find(w => w.get_pid() === $client).minimized;")" = true ] ||
    fail "the client's window did not minimize"
before=$(focus_window)
raw_say Boris "ау"
expect_notification Boris
click_listed_notification Boris
expect_focus "$client" "after the click on the notification, minimized"
[ "$(shell_eval "return global.display.list_all_windows().find(w => w.get_pid() === $client).minimized;")" = false ] ||
    fail "the client's window is still minimized"
echo "   focus before the click: $before (the client minimized)"
echo "   focus after the click:  $(focus_window) (seen $focus_delay s after the press)"
fi

kill "$client"
wait_exit "$client" 10
[ ! -s "$out/main.log" ] || fail "the client reported: $(cat "$out/main.log")"
step "passed"
