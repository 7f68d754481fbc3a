#!/usr/bin/env bash
# Start-up of Korvelin against its main window's form alone and an empty Qt main window, as a
# user meets it: on a private Xvfb display, from starting each program to the first frame
# painted in its window (seen through X DAMAGE events), and its peak memory. Installs what is
# missing and builds first.
#   bench/startup.sh [ROUNDS [PROGRAM]]
# ROUNDS defaults to 20; PROGRAM, to this tree's Release build of korvelin (another build can
# be measured against the same two).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
scripts/setup.sh
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKORVELIN_BENCHMARKS=ON \
    -DKORVELIN_TESTS=OFF
program=$(realpath "${2:-build-bench/app/korvelin}")

scratch=$(mktemp -d)
xvfb=
cleanup() {
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# Other work on the machine would hold up the server and the programs by turns. Where it may,
# the benchmark runs them at a real-time priority, otherwise at a raised one where it may; it
# prints how long they still waited for a processor.
boost=()
if chrt -f 10 true 2>/dev/null; then
    boost=(chrt -f 10)
elif nice -n -10 true 2>/dev/null && ((EUID == 0)); then
    boost=(nice -n -10)
fi
# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$scratch/display"
"${boost[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
    2>/dev/null &
xvfb=$!
read -r display <"$scratch/display"

mkdir -m 700 "$scratch/runtime"
export DISPLAY=:$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$scratch/runtime
unset WAYLAND_DISPLAY
"${boost[@]}" build-bench/bench/startup_bench "$rounds" "$program" \
    "$PWD/build-bench/bench/startup_form" "$PWD/build-bench/bench/startup_window"
