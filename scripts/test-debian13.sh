#!/usr/bin/env bash
# Runs the test command once more on Debian 13 (Qt 6.8, GCC 14), in a fresh system of its own
# made with `mmdebstrap --variant=apt trixie` (which scripts/setup.sh chroot installs), from
# a clean clone of this checkout's committed HEAD: there it builds with warnings as errors
# and runs every test (scripts/test.sh --no-sanitizers: the fuzzer and the sanitizers run on
# Debian 12 only), builds and checks the Debian package, installs it with apt-get, starts the
# program and removes the package again. Needs root (chroot, mounts, loop devices).
#   scripts/test-debian13.sh [SYSTEM.tar]
# SYSTEM.tar: a Debian 13 system as `mmdebstrap --variant=apt trixie SYSTEM.tar` makes it,
# to start from instead of making one. Everything is made in a folder under /var/tmp and
# unmounted and removed at the end, whether the tests pass or not.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
tarball=${1:-}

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

work=$(mktemp -d /var/tmp/korvelin-debian13.XXXXXX)
root=$work/root
# Ends what is still running in the system, unmounts everything under it, deepest first, and
# removes it (never crossing into a file system still mounted).
cleanup() {
    local status=$? pid target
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
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$SECONDS
echo "== a fresh Debian 13 system in $root"
mkdir -m 755 "$root"
if [[ -n $tarball ]]; then
    tar --extract --file="$tarball" --directory="$root" --same-owner
else
    mmdebstrap --quiet --variant=apt trixie "$root"
fi
grep -q '^VERSION_ID="13"' "$root/etc/os-release" || {
    echo "$0: the system made is not Debian 13: $(grep PRETTY_NAME "$root/etc/os-release")" >&2
    exit 1
}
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
# the background, so that an interruption ends it at once.)
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -euo pipefail -c '
cd /root/korvelin
scripts/test.sh --no-sanitizers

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
' &
wait $!
echo "== Debian 13 passed in $((SECONDS - started)) s"
