#!/usr/bin/env bash
# Runs a command beside a real Avahi daemon of its own, never the machine's:
# a private mount and network namespace (as root), a tmpfs on /run, its own
# system bus and avahi-daemon. Everything started here ends with the command.
#
#   with_avahi.sh [--veth] COMMAND...
#
# Without --veth the daemon works on the loopback interface; with it on v0,
# one end of a veth pair with the address 10.77.0.1 (not loopback). Inside,
# AVAHI_DAEMON_CONFIG names the daemon's configuration, and
# `avahi-daemon -k` / `avahi-daemon -D --no-rlimits -f "$AVAHI_DAEMON_CONFIG"`
# take the daemon away and bring it back.
set -euo pipefail

if [ -z "${WITH_AVAHI_INSIDE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "with_avahi.sh: needs root for a private namespace" >&2; exit 1; }
    for tool in unshare ip dbus-daemon avahi-daemon avahi-browse; do
        command -v "$tool" >/dev/null || { echo "missing tool: $tool (run ./setup.sh --test)" >&2; exit 1; }
    done
    WITH_AVAHI_INSIDE=1 exec unshare --mount --net --propagation private "$0" "$@"
fi

# The bus of this namespace, whatever the caller's environment names.
unset DBUS_SYSTEM_BUS_ADDRESS

veth=""
if [ "${1:-}" = --veth ]; then veth=yes; shift; fi

mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up
interface=lo
if [ -n "$veth" ]; then
    ip link add v0 type veth peer name v1
    ip addr add 10.77.0.1/24 dev v0
    ip link set v1 up
    ip link set v0 multicast on up
    interface=v0
fi

export AVAHI_DAEMON_CONFIG=/run/avahi-daemon/test.conf
cat >"$AVAHI_DAEMON_CONFIG" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interface
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

stop() {
    avahi-daemon -k 2>/dev/null || true
    [ -f /run/dbus/pid ] && kill "$(cat /run/dbus/pid)" 2>/dev/null || true
}
trap stop EXIT

dbus-daemon --system --fork
avahi-daemon -D --no-rlimits -f "$AVAHI_DAEMON_CONFIG"
# Ready once it answers on the bus.
for _ in $(seq 50); do
    avahi-browse -pt _ready._tcp >/dev/null 2>&1 && break
    sleep 0.1
done

rc=0
"$@" || rc=$?
exit $rc
