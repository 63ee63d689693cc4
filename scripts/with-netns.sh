#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only the loopback
# interface up (multicast on), so that what it sends to the local network
# (Link's discovery, say) never leaves the machine. Where the system
# refuses a namespace the command runs as it is, with BRINDOVA_NO_NETNS
# saying why, for its tests to skip. Usage: scripts/with-netns.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${BRINDOVA_IN_NETNS:-}" = "1" ]; then
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
    exec "$@"
fi

if ! command -v unshare >/dev/null 2>&1 || ! command -v ip >/dev/null 2>&1; then
    export BRINDOVA_NO_NETNS="unshare or ip is not installed"
    exec "$@"
fi
if ! why=$(unshare -n --map-root-user true 2>&1 || unshare -n true 2>&1); then
    export BRINDOVA_NO_NETNS="the system refuses a network namespace: $why"
    exec "$@"
fi
flags=(-n)
if [ "$(id -u)" -ne 0 ]; then
    flags+=(--map-root-user)
fi
BRINDOVA_IN_NETNS=1 exec unshare "${flags[@]}" "$0" "$@"
