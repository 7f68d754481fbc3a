#!/bin/sh
# Runs a command with a temporary folder of its own (TMPDIR) and fails if the command leaves
# anything there: a test that cleans up after itself leaves it empty.
#   tests/in_own_tmp.sh COMMAND [ARGUMENTS...]
set -u
tmp=$(mktemp -d)
TMPDIR=$tmp "$@"
status=$?
left=$(ls -A "$tmp")
rm -rf "$tmp"
if [ -n "$left" ]; then
    echo "left behind in the temporary folder: $left" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
