#!/usr/bin/env bash
# Sets up and builds, then shows the chat:
# - on a desktop (X11 or Wayland) it opens the server window and one client window;
# - with no display (a server, CI, a container) it runs the server and two
#   clients through a short chat on a virtual display and saves screenshots.
# Only the two programs are built (in build-run/, without the tests); ./test.sh
# builds and installs the rest.
set -euo pipefail
cd "$(dirname "$0")"

have_display() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        local socket=$WAYLAND_DISPLAY
        [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
        [ -S "$socket" ] && return 0
    fi
    [ -n "${DISPLAY:-}" ] || return 1
    if command -v xdotool >/dev/null; then
        xdotool getdisplaygeometry >/dev/null 2>&1
    elif [[ $DISPLAY == :* ]]; then
        local n=${DISPLAY#:}
        [ -S "/tmp/.X11-unix/X${n%%.*}" ]
    fi  # a remote display (ssh -X) is taken on trust
}

if have_display; then display=yes; ./setup.sh; else display=""; ./setup.sh --demo; fi
build=build-run
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DCHAT_BUILD_TESTS=OFF >/dev/null
cmake --build $build -j "$(nproc)" --target Halvern main

if [ -n "$display" ]; then
    unset QT_QPA_PLATFORM
    $build/bin/Halvern &
    server=$!
    sleep 0.5
    $build/bin/main &
    client=$!
    echo "Halvern (pid $server) and main (pid $client) are running."
    echo "Press \"Запустить сервер\", then \"Ок\" in the client; start more clients with $build/bin/main."
    echo "Close the windows to end them."
    wait
    exit 0
fi

echo "No display here: running the server and two clients on a virtual display instead."
# xwin finds and closes the windows for the demo.
cmake --build $build -j "$(nproc)" --target xwin
out=$build/demo
tests/e2e/chat_e2e.sh demo $build/bin "$out"
echo
echo "Screenshots of that chat:"
for shot in server client desktop; do
    echo "  $PWD/$out/screenshots/$shot.png"
done
echo
echo "On a computer with a desktop, run ./run.sh there (or $build/bin/Halvern and $build/bin/main);"
echo "over SSH, 'ssh -X host' and then ./run.sh shows the windows on your own screen."
