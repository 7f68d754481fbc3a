#!/bin/sh
# Runs a command as a client of an X server of its own. Xvfb picks a free display itself and
# names it only once it accepts clients, which xvfb-run's guess of a free number, made from
# lock files, does not promise.
# It never resets: by default Xvfb starts afresh whenever its last client leaves, refusing
# whoever connects meanwhile and forgetting the root window's properties, such as the address
# of the accessibility bus its launcher puts there.
#   tests/xvfb_run.sh COMMAND [ARGUMENTS...]
set -eu
scratch=$(mktemp -d)
server=
finish() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" 2>/dev/null &
server=$!
read -r display <"$scratch/display"
DISPLAY=:$display "$@"
