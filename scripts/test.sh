#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzzes the core; checks what an install
# puts on disk, and builds and checks the Debian package. Needs no display. Builds in
# build-test/, build-fuzz/, build-sanitize/ and build-package/ only, with every option it
# relies on, whatever else has been built in this folder.
#   scripts/test.sh [--no-sanitizers] [--package-built]
# --no-sanitizers leaves out the fuzzer and the tests under the sanitizers (for a second
# release, where scripts/test-debian.sh runs the rest).
# --package-built checks the package in build-package/ instead of building it (there
# scripts/test-debian.sh has built it from its Build-Depends alone, before this installs the
# rest).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=1
package_built=0
for option in "$@"; do
    case $option in
        --no-sanitizers) sanitizers=0 ;;
        --package-built) package_built=1 ;;
        *)
            echo "usage: $0 [--no-sanitizers] [--package-built]" >&2
            exit 2
            ;;
    esac
done
scripts/setup.sh test

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
options=(-DKORVELIN_WERROR=ON -DKORVELIN_BENCHMARKS=OFF)

echo "== clang-format (scripts/format.sh applies it)"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== tests"
scripts/build.sh build-test "${options[@]}" -DKORVELIN_TESTS=ON -DKORVELIN_SYSTEM_TESTS=ON \
    -DKORVELIN_SANITIZE=OFF -DKORVELIN_FUZZ=OFF
ctest --test-dir build-test --output-on-failure --no-tests=error --parallel "$jobs"

echo "== installed files"
scripts/check_install.sh build-test

echo "== the Debian package"
# Built without its tests (nocheck): they are the fast loop, which has just run above, in the
# build with warnings as errors. scripts/test-debian.sh builds it with them, from its
# Build-Depends alone.
((package_built)) || DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" scripts/package.sh
scripts/check_package.sh build-package/korvelin_*.deb build-test

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ((sanitizers)); then
    echo "== fuzzing the composer and the writer (45 s)"
    CXX=clang++ scripts/build.sh build-fuzz "${options[@]}" -DKORVELIN_FUZZ=ON
    cp -r tests/fuzz/corpus "$scratch/corpus"
    if ! build-fuzz/tests/fuzz/sheet_fuzzer -max_total_time=45 -print_final_stats=1 \
        -artifact_prefix="$scratch/" "$scratch/corpus" >"$scratch/fuzz.log" 2>&1; then
        tail -n 80 "$scratch/fuzz.log"
        echo "the fuzz target found a fault"
        exit 1
    fi
    grep -E '^(Done |stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' \
        "$scratch/fuzz.log"
fi

# Root ignores file modes, so the save failures that depend on them are checked once more
# as an unprivileged user. (Run as root, the fault table makes its files as root and saves as
# an ordinary user in a child process; this pass runs the cases that need no root at all.)
if ((EUID == 0)) && command -v setpriv >/dev/null; then
    echo "== file-mode cases as an unprivileged user"
    cp build-test/tests/core_tests "$scratch/"
    chmod 755 "$scratch" "$scratch/core_tests"
    # From a folder that user may enter: the checkout may sit in a home closed to others.
    (cd "$scratch" && setpriv --reuid=65534 --regid=65534 --clear-groups ./core_tests \
        --gtest_filter='SheetFile.*:*SaveOnRealFileSystems.*:SaveOutOfMemory.*:SaveRacingOtherPrograms.*' --gtest_brief=1)
fi

((sanitizers)) || exit 0
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build-sanitize "${options[@]}" -DKORVELIN_TESTS=ON -DKORVELIN_SYSTEM_TESTS=ON \
    -DKORVELIN_SANITIZE=ON -DKORVELIN_FUZZ=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error --parallel "$jobs"
