#!/usr/bin/env bash
# Sets up and builds, then shows the chat:
# - on a desktop (X11 or Wayland) it opens the server window and one client window;
# - with no display (a server, CI, a container) it runs the server and two
#   clients through a short chat on a virtual display and saves screenshots.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

have_display() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        local socket=$WAYLAND_DISPLAY
        [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
        [ -S "$socket" ] && return 0
    fi
    [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1
}

if have_display; then
    unset QT_QPA_PLATFORM
    build/bin/Halvern &
    server=$!
    sleep 0.5
    build/bin/main &
    client=$!
    echo "Halvern (pid $server) and main (pid $client) are running."
    echo "Press \"Запустить сервер\", then \"Ок\" in the client; start more clients with build/bin/main."
    echo "Close the windows to end them."
    wait
    exit 0
fi

echo "No display here: running the server and two clients on a virtual display instead."
out=build/demo
tests/e2e/chat_e2e.sh demo build/bin "$out"
echo
echo "Screenshots of that chat:"
for shot in server client desktop; do
    echo "  $PWD/$out/screenshots/$shot.png"
done
echo
echo "On a computer with a desktop, run ./run.sh there (or build/bin/Halvern and build/bin/main);"
echo "over SSH, 'ssh -X host' and then ./run.sh shows the windows on your own screen."
