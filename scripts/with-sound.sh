#!/usr/bin/env bash
# Runs a command against a PulseAudio server of its own, with a null sink
# whose monitor the command can record, and stops exactly that server.
# Usage: scripts/with-sound.sh [--norewinds] COMMAND [ARGS...]
# The command sees BRINDOVA_TEST_SINK (the sink's name) and PULSE_SERVER.
# --norewinds: the sink never rewinds, so its monitor hands data over as soon
# as it is played instead of holding it back by up to the sink's latency (the
# real latency is the same); for measuring when sound is heard.
# Inside such a command, `scripts/with-sound.sh --stop-server` and
# `--start-server` take that same server away and bring it back, as a
# crashed or restarted sound server would.
set -euo pipefail

sink=brindova_test
sink_options=""
if [ "${1:-}" = "--norewinds" ]; then
    sink_options=" norewinds=1"
    shift
fi

server_pid() { [ -f "$PULSE_RUNTIME_PATH/pid" ] && cat "$PULSE_RUNTIME_PATH/pid"; }

stop_server() {
    local pid
    pid=$(server_pid) || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}

start_server() {
    pulseaudio -D --exit-idle-time=-1 --disallow-exit -n --use-pid-file=yes \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=$sink$sink_options" --log-target=file:"$PULSE_RUNTIME_PATH/pulse.log"
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    pactl set-default-sink "$sink"
}

case "${1:-}" in
--stop-server)
    stop_server
    exit 0
    ;;
--start-server)
    start_server
    # The warm-up recorder of the first start went with the old server; this
    # one ends with the new server, which the first start's trap stops.
    parecord -d "$sink.monitor" --latency-msec=20 --raw /dev/null </dev/null >/dev/null 2>&1 &
    pactl suspend-sink "$sink" 1
    pactl suspend-sink "$sink" 0
    exit 0
    ;;
esac

runtime=$(mktemp -d "${TMPDIR:-/tmp}/brindova-pulse.XXXXXX")
export PULSE_RUNTIME_PATH="$runtime"
export PULSE_STATE_PATH="$runtime/state"
export PULSE_SERVER="unix:$runtime/native"
export BRINDOVA_TEST_SINK="$sink"
warm_pid=""

stop() {
    [ -n "$warm_pid" ] && kill "$warm_pid" 2>/dev/null && wait "$warm_pid" 2>/dev/null
    stop_server
    rm -rf "$runtime"
}
trap stop EXIT

start_server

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
