#!/usr/bin/env bash
# Runs a command as a client of a headless weston of its own, as xvfb-run does with an X
# server: starts the compositor in a private runtime folder, waits for its socket, runs the
# command with WAYLAND_DISPLAY set, stops the compositor and exits with the command's status.
# With --pointer, the compositor runs as a window of the X server in DISPLAY (a virtual one,
# under xvfb-run), whose pointer is then its own: the command moves it and clicks through the
# X server, whose name it finds in KORVELIN_POINTER_DISPLAY.
#   tests/weston_run.sh [--pointer] COMMAND [ARGUMENTS...]
set -euo pipefail
backend=(--backend=headless-backend.so)
if [[ ${1:-} == --pointer ]]; then
    shift
    backend=(--backend=x11-backend.so)
    export KORVELIN_POINTER_DISPLAY=$DISPLAY
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
socket=korvelin-tests
weston "${backend[@]}" --use-pixman --width=1024 --height=768 \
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
