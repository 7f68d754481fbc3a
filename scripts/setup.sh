#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages Korvelin needs that are missing:
#   scripts/setup.sh run       what building and running the program needs
#   scripts/setup.sh package   what building its Debian package needs, its tests included
#   scripts/setup.sh test      all that, and what the rest of the tests need (the default)
#   scripts/setup.sh chroot    what scripts/test-debian.sh needs to make a Debian system of
#                              another release, and to try the package in it (piuparts)
#   scripts/setup.sh autopkgtest  what runs the package's own tests (scripts/autopkgtest.sh)
#   scripts/setup.sh reproducible what builds the package a year ahead
#                                 (scripts/check_reproducible.sh)
#   scripts/setup.sh cross     what scripts/test-arch.sh needs to build the core for other
#                              architectures and run it under qemu
# What building needs is listed once, as the package's Build-Depends in debian/control (the
# tests' own marked <!nocheck>), and installed with `apt-get build-dep`; what running needs
# is the package's Depends and Recommends there. This file lists only what the tests need
# beyond those: their servers and tools. A recommended package the release's archive lacks
# (fonts-wine: forky carries no Wine at all) is left out, with a word. As root it installs
# them; otherwise through sudo; without sudo it prints the apt-get lines to run as root and
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."

test_packages=(
    lintian # checks the Debian package
    libbenchmark-dev
    # The fuzzer, and the formatting check. libclang-rt-dev pulls in the runtime of the
    # release's own clang (libclang-rt-14-dev on Debian 12, libclang-rt-19-dev on 13).
    clang libclang-rt-dev clang-format git
    xvfb xauth xdotool x11-utils # the tests that need a real X server
    desktop-file-utils appstream man-db binutils # checks of what is installed
    libx11-dev libxdamage-dev # the start-up benchmark watches the first frame through X
    # The disks the saving tests save to, and mount, which a minimal system lacks.
    e2fsprogs xfsprogs btrfs-progs exfatprogs exfat-fuse ntfs-3g mount
    weston libwayland-dev     # the tests that need a Wayland compositor, on its connection,
    qt6-base-private-dev      # which only Qt's platform interface hands out
    at-spi2-core python3-pyatspi dbus # the check through the accessibility tree
)
chroot_packages=(
    mmdebstrap # makes the Debian system
    piuparts   # installs, removes and purges the package in a copy of it
)
cross_packages=(
    cmake make dpkg-dev
    g++-i686-linux-gnu g++-s390x-linux-gnu # Debian's cross compilers, with the targets' libc
    qemu-user-static                       # runs the targets' programs here
    mmdebstrap                             # unpacks the targets' libraries
    xfsprogs mount                         # the saves on a large XFS, as root
)

# The names in a field of debian/control's stanza for one binary package: the first of each
# set of alternatives, without versions, and without the substitutions dpkg fills in at build
# time (the libraries' packages, from dpkg-shlibdeps).
relations() {
    awk -v package="$1" -v field="$2" '
        /^$/ { inside = 0 }
        /^Package:/ { inside = ($2 == package) }
        !/^[ \t]/ { taking = inside && index($0, field ":") == 1; sub(/^[^:]*:/, "") }
        taking { print }
    ' debian/control | tr ',' '\n' | sed -E 's/\|.*//; s/[(<[].*//; s/[[:space:]]//g' |
        grep -v -e '^$' -e '^\$'
}
mapfile -t depends < <(relations korvelin Depends)
mapfile -t recommends < <(relations korvelin Recommends)

# The Build-Depends are wanted whole, but for a run without the tests' own (the nocheck
# profile); the modes for the checks of a built package need none.
mode=${1:-test}
profile=()
case $mode in
    run) packages=("${depends[@]}" "${recommends[@]}") profile=(-P nocheck) ;;
    package) packages=() ;;
    test) packages=("${depends[@]}" "${recommends[@]}" "${test_packages[@]}") ;;
    chroot) packages=("${chroot_packages[@]}") ;;
    autopkgtest) packages=(autopkgtest) ;;
    reproducible) packages=(faketime) ;;
    cross) packages=("${cross_packages[@]}") ;;
    *)
        echo "usage: $0 [run|package|test|chroot|autopkgtest|reproducible|cross]" >&2
        exit 2
        ;;
esac
build_depends=1
[[ $mode == chroot || $mode == autopkgtest || $mode == cross ]] && build_depends=0

if ! command -v dpkg-query >/dev/null; then
    echo "Not a Debian system: make sure the equivalents of the Build-Depends in" \
        "debian/control and of these are installed: ${packages[*]}" >&2
    exit 0
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
# Whether the Build-Depends are there: dpkg-checkbuilddeps (of dpkg-dev, which
# build-essential brings) says, in a system that has the compilers at all.
build_depends_missing() {
    ((build_depends)) || return 1
    installed build-essential && command -v dpkg-checkbuilddeps >/dev/null &&
        dpkg-checkbuilddeps "${profile[@]}" 2>/dev/null && return 1
    return 0
}
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
# Whether apt's package lists offer a package to install: the release's archive, not its name,
# decides (an archive may add or drop a package within a release).
offered() {
    local policy
    policy=$(LC_ALL=C apt-cache policy "$1" 2>/dev/null)
    grep -q '^ *Candidate: [^(]' <<<"$policy"
}
recommended() {
    local name
    for name in "${recommends[@]}"; do
        [[ $1 == "$name" ]] && return 0
    done
    return 1
}
# Leaves out of "missing" the recommended packages the lists do not offer, saying so when $1
# is "say". Only where the lists are there at all: they offer cmake on every release.
leave_out_unoffered() {
    local package kept=()
    offered cmake || return 0
    for package in "${missing[@]}"; do
        if recommended "$package" && ! offered "$package"; then
            if [[ $1 == say ]]; then
                echo "This release's archive has no package $package: going on without it."
            fi
        else
            kept+=("$package")
        fi
    done
    missing=("${kept[@]}")
}
# Once the rest is installed, a recommended package the release lacks is passed over silently
# (and without fetching the lists again): it was said when the rest was installed.
leave_out_unoffered quiet
build_missing=0
build_depends_missing && build_missing=1
if ((${#missing[@]} == 0 && !build_missing)); then
    exit 0
fi

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "Debian packages are missing, and installing them needs root (there is no sudo here)." >&2
    echo "Run, as root, from $PWD:" >&2
    ((build_missing)) && echo "    apt-get update && apt-get build-dep --no-install-recommends ${profile[*]} ./" >&2
    ((${#missing[@]} == 0)) || echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    for package in "${missing[@]}"; do
        if recommended "$package"; then
            echo "($package only where the release has it: leave it out if apt-get cannot locate it.)" >&2
        fi
    done
    echo "then this command again." >&2
    exit 1
fi
# Another apt may be at work (unattended upgrades, just after a machine's first start): wait
# for it, saying so. DPkg::Lock::Timeout makes apt-get wait for dpkg's locks (and say so, at
# -q), not for the lock of the package lists that apt-get update takes, nor the downloads'
# (apt 2.6 and 3.0 alike): a refusal for one of those is tried again, for up to ten minutes.
apt_get() {
    local log waited=0
    log=$(mktemp)
    until "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -q -o DPkg::Lock::Timeout=600 "$@" 2>"$log" | report_waiting; do
        if ! grep -q 'Could not get lock' "$log" || ((waited >= 600)); then
            cat "$log" >&2
            rm -f "$log"
            return 1
        fi
        if ((waited == 0)); then
            echo "Waiting for another package manager: $(head -n 1 "$log")" >&2
        fi
        sleep 5
        waited=$((waited + 5))
    done
    rm -f "$log"
}
# Passes on the first line where apt-get says it waits for a lock; swallows the rest.
report_waiting() {
    local line told=
    while IFS= read -r line; do
        if [[ -z $told && $line == 'Waiting for cache lock'* ]]; then
            echo "$line" >&2
            told=1
        fi
    done
}

apt_get update
if ((build_missing)); then
    echo "Installing the Build-Depends of debian/control${profile[*]:+ (${profile[*]})}"
    apt_get build-dep -y --no-install-recommends "${profile[@]}" ./
fi
leave_out_unoffered say
if ((${#missing[@]} == 0)); then
    exit 0
fi
echo "Installing: ${missing[*]}"
apt_get install -y --no-install-recommends "${missing[@]}"
