#!/usr/bin/env bash
# Runs the test command once more on another Debian release, in a fresh system of its own made
# with `mmdebstrap --variant=apt SUITE` (which scripts/setup.sh chroot installs), from a clean
# clone of this checkout's committed HEAD: there it builds with warnings as errors and runs
# every test (scripts/test.sh, with --no-sanitizers unless --sanitizers is given), builds and
# checks the Debian package, installs it with apt-get, starts the program and removes the
# package again. Needs root (chroot, mounts, loop devices).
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
if [[ -n $tarball ]]; then
    tarball=$(realpath "$tarball")
else
    scripts/setup.sh chroot
fi
commit=$(git rev-parse HEAD)

work=$(mktemp -d "/var/tmp/korvelin-$suite.XXXXXX")
root=$work/root
# Ends what is still running in the system, unmounts everything under it, deepest first, and
# removes it (never crossing into a file system still mounted).
cleanup() {
    local status=$? pid target
    if ((status != 0)); then
        echo "== the $suite pass failed after $((SECONDS - started)) s" >&2
    fi
    for pid in /proc/[0-9]*; do
        if [[ $(readlink "$pid/root" 2>/dev/null) == "$root" ]]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null || true
        fi
    done
    while read -r target; do
        umount "$target" 2>/dev/null || umount --lazy "$target" || true
    done < <(findmnt --list --noheadings --output TARGET | grep -E "^$root(/|$)" | sort -r)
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
mkdir -m 755 "$root"
if [[ -n $tarball ]]; then
    tar --extract --file="$tarball" --directory="$root" --same-owner
else
    mmdebstrap --quiet --variant=apt --aptopt="$no_expiry" "$suite" "$root"
fi
echo "$no_expiry" >"$root/etc/apt/apt.conf.d/99korvelin-no-expiry"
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

# In the system: the test command, then the package as a user installs it. (Waited for in
# the background, so that an interruption ends it at once.) The script is expanded there, by
# the system's own shell.
# shellcheck disable=SC2016
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -euo pipefail -c '
cd /root/korvelin
scripts/test.sh "$@"

echo "== the package installed with apt-get, started, removed"
deb=$(echo build-package/korvelin_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/tmp/apt.log 2>&1 ||
    { cat /tmp/apt.log; echo "apt-get cannot install $deb"; exit 1; }
grep -E "^[0-9]+ upgraded" /tmp/apt.log
files=$(dpkg-query --listfiles korvelin)
status=0
QT_QPA_PLATFORM=offscreen timeout 3 korvelin >/tmp/run.log 2>&1 || status=$?
((status == 124)) || { cat /tmp/run.log; echo "korvelin ended with status $status"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q korvelin >/tmp/apt.log 2>&1 ||
    { cat /tmp/apt.log; echo "apt-get cannot remove korvelin"; exit 1; }
if dpkg-query --show korvelin >/dev/null 2>&1 &&
    [[ $(dpkg-query --show --showformat "\${db:Status-Status}" korvelin) != not-installed ]]; then
    echo "dpkg still knows korvelin: $(dpkg-query --show --showformat "\${db:Status-Status}" korvelin)"
    exit 1
fi
while read -r path; do
    [[ -d $path || ! -e $path ]] || { echo "left after the remove: $path"; exit 1; }
done <<<"$files"
echo "installed, started, removed"
' test-in-system "${test_options[@]}" &
wait $!
echo "== $release ($suite) passed in $((SECONDS - started)) s"
