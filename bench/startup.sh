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
trap 'rm -rf "$scratch"' EXIT

# Other work on the machine would hold up the server and the programs by turns. Where it may,
# the benchmark runs them at a real-time priority, otherwise at a raised one where it may; it
# prints how long they still waited for a processor. (Xvfb inherits it from xvfb-run.)
boost=()
if chrt -f 10 true 2>/dev/null; then
    boost=(chrt -f 10)
elif nice -n -10 true 2>/dev/null && ((EUID == 0)); then
    boost=(nice -n -10)
fi
mkdir -m 700 "$scratch/runtime"
# A session bus address that starts none: where there is no bus and dbus-x11 is installed,
# every program measured would start one first, and leave it running.
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$scratch/runtime DBUS_SESSION_BUS_ADDRESS=disabled:
unset WAYLAND_DISPLAY
"${boost[@]}" xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
    build-bench/bench/startup_bench "$rounds" "$program" \
    "$PWD/build-bench/bench/startup_form" "$PWD/build-bench/bench/startup_window"
