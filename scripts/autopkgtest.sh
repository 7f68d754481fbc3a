#!/usr/bin/env bash
# Runs the package's own tests (debian/tests) with autopkgtest against the package
# scripts/package.sh built in build-package/, installed with apt-get on this very system
# (autopkgtest's null runner): for a system that is there to be tested, a CI machine or the
# one scripts/test-debian.sh makes, not one a user works on. Installs autopkgtest first
# (scripts/setup.sh autopkgtest). Needs root, to install.
set -euo pipefail
cd "$(dirname "$0")/.."
if ((EUID != 0)); then
    echo "$0: needs root: it installs the package and its tests' needs on this system" >&2
    exit 1
fi
scripts/setup.sh autopkgtest
shopt -s nullglob
debs=(build-package/korvelin_*.deb)
((${#debs[@]} == 1)) || {
    echo "$0: expected one package in build-package/ (scripts/package.sh), found: ${debs[*]-none}" >&2
    exit 1
}
autopkgtest --quiet "${debs[0]}" ./ -- null
