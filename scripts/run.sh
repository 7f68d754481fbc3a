#!/usr/bin/env bash
# Installs what is missing, builds Korvelin and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DKORVELIN_TESTS=OFF
exec build/app/korvelin
