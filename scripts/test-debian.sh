#!/usr/bin/env bash
# Builds, tests and installs Korvelin on another Debian release as Debian's own tools do, in a
# fresh system of that release made with `mmdebstrap --variant=apt SUITE` (scripts/setup.sh
# chroot installs what this needs), from a clean clone of this checkout's committed HEAD:
#  - the package, source and binary, built from the Build-Depends of debian/control alone
#    (apt-get build-dep in the bare system), its build running the fast loop of tests;
#  - the test command (scripts/test.sh, with --no-sanitizers unless --sanitizers is given):
#    every test, built with warnings as errors, and the checks of that package;
#  - autopkgtest, there, against that package: the tests in debian/tests, on the package
#    installed with apt-get from the release's archive;
#  - piuparts, in a second fresh copy of the system: installed, removed and purged, with
#    nothing of it left behind.
# Needs root (chroot, mounts, loop devices).
#   scripts/test-debian.sh [--sanitizers] SUITE [SYSTEM.tar]
# SUITE: the release's code name, trixie (Debian 13) or forky (the testing suite); the system
# made must say it is that release, or nothing runs.
# --sanitizers: the fuzzer and the tests under the sanitizers too (the whole scripts/test.sh).
# SYSTEM.tar: a system of that release as `mmdebstrap --variant=apt SUITE SYSTEM.tar` makes
# it, to start from instead of making one. Everything is made in a folder under /var/tmp and
# unmounted and removed at the end, whether the tests pass or not.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
usage() {
    echo "usage: $0 [--sanitizers] SUITE [SYSTEM.tar]   (SUITE: trixie, forky)" >&2
    exit 2
}
test_options=(--no-sanitizers)
if [[ ${1:-} == --sanitizers ]]; then
    test_options=()
    shift
fi
(($# == 1 || $# == 2)) || usage
suite=$1
tarball=${2:-}
case $suite in
    trixie | forky) ;;
    *) usage ;;
esac

if ((EUID != 0)); then
    echo "$0: needs root, to make the system, mount into it and run it" >&2
    exit 1
fi
[[ -z $tarball ]] || tarball=$(realpath "$tarball")
scripts/setup.sh chroot
commit=$(git rev-parse HEAD)

work=$(mktemp -d "/var/tmp/korvelin-$suite.XXXXXX")
root=$work/root
# Ends what is still running in the systems (the one tested in, piuparts' copies), unmounts
# everything under them, deepest first, and removes them (never crossing into a file system
# still mounted).
cleanup() {
    local status=$? pid target
    if ((status != 0)); then
        echo "== the $suite pass failed after $((SECONDS - started)) s" >&2
    fi
    for pid in /proc/[0-9]*; do
        if [[ $(readlink "$pid/root" 2>/dev/null) == "$work"/* ]]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null || true
        fi
    done
    while read -r target; do
        umount "$target" 2>/dev/null || umount --lazy "$target" || true
    done < <(findmnt --list --noheadings --output TARGET | grep -E "^$work/" | sort -r)
    rm -rf --one-file-system "$work"
    exit "$status"
}
started=$SECONDS
trap cleanup EXIT
trap 'exit 130' INT TERM

# The archive may serve a suite whose Release file has passed its Valid-Until date: a mirror
# or proxy a little behind, or the testing suite's forky-updates, which nothing refreshes
# while it is empty. apt then refuses the whole suite. The signatures are still checked; the
# date guards against an old copy of the archive being replayed, which matters to a system
# kept up to date, not to one that lives for one test run. So every suite's system is told
# to accept such a file, as made and from then on (the same line mmdebstrap writes for it,
# written again for a system unpacked from a tarball).
no_expiry='Acquire::Check-Valid-Until "false";'

echo "== a fresh $suite system in $root"
if [[ -z $tarball ]]; then
    tarball=$work/system.tar
    mmdebstrap --quiet --variant=apt --aptopt="$no_expiry" "$suite" "$tarball"
fi
# Twice: the one to build and test in, and the untouched one piuparts starts from.
base=$work/base
for system in "$root" "$base"; do
    mkdir -m 755 "$system"
    tar --extract --file="$tarball" --directory="$system" --same-owner
    echo "$no_expiry" >"$system/etc/apt/apt.conf.d/99korvelin-no-expiry"
done
# The release is named in its base-files; a testing system says its code name too.
made=$(sed -nE 's/^VERSION_CODENAME=//p' "$root/etc/os-release")
release=$(sed -nE 's/^PRETTY_NAME="?([^"]*)"?$/\1/p' "$root/etc/os-release")
if [[ $made != "$suite" ]]; then
    echo "$0: the system made is not $suite but $release" >&2
    exit 1
fi
# Packages installed there start no services (the machine's own are there already).
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
# Each bind made a slave, so that nothing mounted or unmounted under it reaches the machine's.
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount --bind /dev "$root/dev" # the loop devices the saving tests make file systems on
mount --make-rslave "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount --make-rslave "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"

echo "== a clean clone of $commit"
git clone --quiet --no-checkout --no-hardlinks "$checkout" "$root/root/korvelin"
git -C "$root/root/korvelin" checkout --quiet --detach "$commit"
echo "(system and clone: $((SECONDS - started)) s)"

# In the system: the package, the test command, autopkgtest. (Waited for in the background, so
# that an interruption ends it at once.) The script is expanded there, by the system's own
# shell.
# shellcheck disable=SC2016
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -euo pipefail -c '
cd /root/korvelin
echo "== the package, from its Build-Depends alone"
scripts/package.sh
scripts/test.sh --package-built "$@"

echo "== autopkgtest: the package installed from the archive, its tests in debian/tests"
scripts/autopkgtest.sh
' test-in-system "${test_options[@]}" &
wait $!

echo "== piuparts: installed, removed and purged in a fresh $suite system"
# The system's own sources and apt settings are kept, the mirror and the date's leave among
# them; a copy of the untouched system is made for each of piuparts' rounds. The folder that
# debconf (from Debian 13 on) makes for itself when the dependencies are configured is
# debconf's, not the package's (piuparts 1.1.7, Debian 12's, does not know it yet).
deb=$(echo "$root"/root/korvelin/build-package/korvelin_*.deb)
piuparts --existing-chroot="$base" --keep-sources-list --distribution="$suite" \
    --ignore=/var/cache/debconf/tmp.ci/ --tmpdir="$work" "$deb" >"$work/piuparts.log" 2>&1 || {
    tail -n 60 "$work/piuparts.log" >&2
    echo "$0: piuparts fails the package; its log is above" >&2
    exit 1
}
tail -n 1 "$work/piuparts.log"
echo "== $release ($suite) passed in $((SECONDS - started)) s"
