#!/usr/bin/env bash
# Installs what running needs that is missing, builds Korvelin in build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a display; say so before anything is installed or built.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "$0: no display to open Korvelin's window on (neither DISPLAY nor WAYLAND_DISPLAY" \
        "is set). Run this command in a desktop session; scripts/test.sh needs no display." >&2
    exit 1
fi

scripts/setup.sh run
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORVELIN_TESTS=OFF -DKORVELIN_SANITIZE=OFF \
    -DKORVELIN_FUZZ=OFF -DKORVELIN_BENCHMARKS=OFF
exec build/app/korvelin
