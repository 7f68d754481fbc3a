#!/usr/bin/env bash
# Runs a command as a client of a headless weston of its own, as xvfb-run does with an X
# server: starts the compositor in a private runtime folder, waits for its socket, runs the
# command with WAYLAND_DISPLAY set, stops the compositor and exits with the command's status.
#   tests/weston_run.sh COMMAND [ARGUMENTS...]
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
socket=korvelin-tests
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 \
    --socket="$socket" --no-config --idle-time=0 --log="$runtime/weston.log" &
compositor=$!
stop() {
    kill "$compositor" 2>/dev/null || true
    wait "$compositor" 2>/dev/null || true
    rm -rf "$runtime"
}
trap stop EXIT
for _ in $(seq 100); do
    [[ -S $runtime/$socket ]] && break
    kill -0 "$compositor" 2>/dev/null || break
    sleep 0.1
done
if [[ ! -S $runtime/$socket ]]; then
    echo "weston_run: the compositor did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
fi
status=0
WAYLAND_DISPLAY=$socket "$@" || status=$?
exit "$status"
