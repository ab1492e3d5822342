#!/usr/bin/env bash
# Sets up, builds the Release build (-O3) with warnings as errors and runs
# every test; builds the protocol for arm64 with the Release flags, and
# everything with clang's thread-safety analysis; then builds again with
# AddressSanitizer + UndefinedBehaviorSanitizer and runs the suite once more;
# then the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --test

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== Release build (warnings as errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCHAT_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

# The hardening flags keep to what a compiler takes: the protocol, built with
# Debian's cross compiler for 64-bit ARM and the Release flags, must come out.
echo "== the protocol for arm64 (Release flags, cross compiler)"
cmake -S cmake/protocol-only -B build-arm64 --toolchain "$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-arm64 -j "$jobs"
aarch64-linux-gnu-readelf -h build-arm64/protocol/libprotocol.a | grep 'Machine: *AArch64' >/dev/null

# The lock annotations checked: the programs and their tests built once more
# with clang and its thread-safety analysis, warnings as errors. Only built:
# what it finds, it finds at compile time.
echo "== build with clang's thread-safety analysis"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DCHAT_THREAD_SAFETY=ON -DCHAT_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs"

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCHAT_SANITIZE=ON -DCHAT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# A build for data races: the layer's threads, the server's workers, its
# announcer and the client's browser.
# Only those tests: the others are single-threaded or out of process. Each
# test runs in its own process, as under ctest; the first race ends it with
# an error, and the run with it.
echo "== build with ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHAT_TSAN=ON -DCHAT_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_winsock test_vcl test_server test_announcer test_browser test_sound test_spelling
echo "== tests under ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
# As under ctest, the programs stay off the machine's own system bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket
# Runs every test of build-tsan/bin/$1 in a process of its own, through the
# command given after it if any.
each_test() {
  local binary=$1 test
  shift
  for test in $(build-tsan/bin/$binary --gtest_list_tests | awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}'); do
    "$@" build-tsan/bin/$binary --gtest_filter="$test" --gtest_brief=1 >build-tsan/last-test.log 2>&1 ||
      { cat build-tsan/last-test.log; echo "under ThreadSanitizer: $binary $test failed"; exit 1; }
  done
}
each_test test_winsock
each_test test_vcl
each_test test_server
# The sound thread beside its callers, stuck on a sound server that never answers.
each_test test_sound
# The dictionaries' loading thread beside the thread that uses them; in one
# process (nothing program-wide), so each suite loads them once.
build-tsan/bin/test_spelling --gtest_brief=1 >build-tsan/last-test.log 2>&1 ||
  { cat build-tsan/last-test.log; echo "under ThreadSanitizer: test_spelling failed"; exit 1; }
# The announcer's thread beside the workers, against a daemon of its own.
each_test test_announcer env QT_QPA_PLATFORM=offscreen tests/discovery/with_avahi.sh
# The browser's thread beside the main thread that reads what it found.
each_test test_browser tests/discovery/with_avahi.sh
