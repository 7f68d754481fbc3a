#!/usr/bin/env bash
# Runs the package's own tests (debian/tests) with autopkgtest against the package
# scripts/package.sh built in build-package/: the tests of its source package on its binary
# package, both named by the build's .changes file, installed with apt-get on this very
# system (autopkgtest's null runner): for a system that is there to be tested, a CI machine
# or the one scripts/test-debian.sh makes, not one a user works on. Installs autopkgtest first
# (scripts/setup.sh autopkgtest). Needs root, to install.
set -euo pipefail
cd "$(dirname "$0")/.."
if ((EUID != 0)); then
    echo "$0: needs root: it installs the package and its tests' needs on this system" >&2
    exit 1
fi
scripts/setup.sh autopkgtest
shopt -s nullglob
changes=(build-package/korvelin_*.changes)
((${#changes[@]} == 1)) || {
    echo "$0: expected one build in build-package/ (scripts/package.sh), found: ${changes[*]-none}" >&2
    exit 1
}
autopkgtest --quiet "${changes[0]}" -- null
