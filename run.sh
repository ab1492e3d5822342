#!/usr/bin/env bash
# Sets up, builds and opens the server window and one client window.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

build/bin/Halvern &
server=$!
sleep 0.5
build/bin/main &
client=$!
echo "Halvern (pid $server) and main (pid $client) are running; close their windows to end them."
wait
