#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== clang-format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== tests"
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build-sanitize -DKORVELIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

# Root ignores file modes, so the save failures that depend on them are checked once more
# as an unprivileged user.
if ((EUID == 0)) && command -v setpriv >/dev/null; then
    echo "== file-mode cases as an unprivileged user"
    copy=$(mktemp -d)
    trap 'rm -rf "$copy"' EXIT
    cp build/tests/core_tests "$copy/"
    chmod 755 "$copy" "$copy/core_tests"
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$copy/core_tests" --gtest_filter='SheetFile.*' --gtest_brief=1
fi
