#!/usr/bin/env bash
# Runs the window tests once under Valgrind's memcheck (by hand; it takes a few minutes, the
# random-action test cut to 2,000 actions) and fails on any memory error or definite leak.
# Build first with scripts/test.sh (it builds build-test/).
# Qt's regular expressions run JIT-compiled code that memcheck cannot follow; with the JIT
# off, the system libraries need one suppression (tests/valgrind.supp): a probe Qt makes
# before it starts a child process.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || apt-get install -y -qq valgrind >/dev/null
QT_QPA_PLATFORM=offscreen QT_ENABLE_REGEXP_JIT=0 KORVELIN_ACTIONS=2000 \
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=3 --suppressions=tests/valgrind.supp \
    build-test/tests/gui_tests "$@"
