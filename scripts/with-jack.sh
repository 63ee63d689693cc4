#!/usr/bin/env bash
# Runs a command against a JACK server of its own (jackd with its dummy
# driver: two playback and two capture ports, 44100 Hz, no sound card), and
# stops exactly that server. BRINDOVA_JACK_PLAYBACK_PORTS gives another
# number of playback ports (1: a mono device). Usage: scripts/with-jack.sh COMMAND [ARGS...]
# The command sees JACK_DEFAULT_SERVER (the server's name, which every JACK
# client connects to) and BRINDOVA_TEST_JACK (the same, to tell it is there).
set -euo pipefail

name="brindova-test-$$"
log=$(mktemp "${TMPDIR:-/tmp}/brindova-jack.XXXXXX")
export JACK_DEFAULT_SERVER="$name"
export BRINDOVA_TEST_JACK="$name"
# No client may start a server of its own when this one is slow to answer.
export JACK_NO_START_SERVER=1
jack_pid=""

stop() {
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
    rm -f "$log"
}
trap stop EXIT

# -r: no real-time scheduling, which a container or a plain user may not get.
jackd -r -n "$name" -d dummy -r 44100 -p 512 -P "${BRINDOVA_JACK_PLAYBACK_PORTS:-2}" -C 2 >"$log" 2>&1 &
jack_pid=$!
# Ready once its socket exists (JACK 1 and JACK 2 keep it in different places).
uid=$(id -u)
for _ in $(seq 100); do
    if [ -S "/dev/shm/jack-$uid/$name/jack_0" ] || [ -S "/dev/shm/jack_${name}_${uid}_0" ]; then
        break
    fi
    if ! kill -0 "$jack_pid" 2>/dev/null; then
        echo "jackd did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.05
done

set +e
"$@"
status=$?
set -e
exit $status
