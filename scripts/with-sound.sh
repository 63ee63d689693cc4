#!/usr/bin/env bash
# Runs a command against a PulseAudio server of its own, with a null sink
# whose monitor the command can record, and stops exactly that server.
# Usage: scripts/with-sound.sh [--norewinds] COMMAND [ARGS...]
# The command sees BRINDOVA_TEST_SINK (the sink's name) and PULSE_SERVER.
# --norewinds: the sink never rewinds, so its monitor hands data over as soon
# as it is played instead of holding it back by up to the sink's latency (the
# real latency is the same); for measuring when sound is heard.
set -euo pipefail

sink=brindova_test
sink_options=""
if [ "${1:-}" = "--norewinds" ]; then
    sink_options=" norewinds=1"
    shift
fi
runtime=$(mktemp -d "${TMPDIR:-/tmp}/brindova-pulse.XXXXXX")
export PULSE_RUNTIME_PATH="$runtime"
export PULSE_STATE_PATH="$runtime/state"
export PULSE_SERVER="unix:$runtime/native"
export BRINDOVA_TEST_SINK="$sink"
warm_pid=""

stop() {
    [ -n "$warm_pid" ] && kill "$warm_pid" 2>/dev/null && wait "$warm_pid" 2>/dev/null
    if [ -f "$runtime/pid" ]; then
        pid=$(cat "$runtime/pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$runtime"
}
trap stop EXIT

pulseaudio -D --exit-idle-time=-1 --disallow-exit -n --use-pid-file=yes \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=$sink$sink_options" --log-target=file:"$runtime/pulse.log"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink "$sink"

# An idle null sink holds a newly opened stream back for up to two seconds; a
# low-latency recorder on its monitor and one suspend/resume keep it moving.
parecord -d "$sink.monitor" --latency-msec=20 --raw /dev/null &
warm_pid=$!
pactl suspend-sink "$sink" 1
pactl suspend-sink "$sink" 0

set +e
"$@"
status=$?
set -e
exit $status
