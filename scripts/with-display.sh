#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own (Mesa's software OpenGL) and
# stops exactly that server. Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/brindova-x.XXXXXX")
xvfb_pid=""
stop() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap stop EXIT

mkfifo "$dir/displayfd"
# -noreset: a test that starts the program several times leaves the server
# without clients in between, and a server resetting then refuses the next.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset +extension GLX 3>"$dir/displayfd" \
    >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r number <"$dir/displayfd"
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
export LIBGL_ALWAYS_SOFTWARE=1

set +e
"$@"
status=$?
set -e
exit $status
