#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages Korvelin needs that are missing:
#   scripts/setup.sh run       what building and running the program needs
#   scripts/setup.sh package   that, and what building its Debian package needs
#   scripts/setup.sh test      all that, and what the tests need (the default)
#   scripts/setup.sh chroot    what scripts/test-debian.sh needs to make its Debian system
#   scripts/setup.sh cross     what scripts/test-arch.sh needs to build for and run on others
# The same package names serve Debian 12, 13 and forky, but for fonts-wine, which forky lacks
# (it carries no Wine at all): that one is installed where the release has it, and where it
# has not, the rest is, with a word that it is left out. As root it installs them; otherwise
# through sudo; without sudo it prints the apt-get line to run as root and fails.
set -euo pipefail

run_packages=(
    cmake make g++ pkg-config
    qt6-base-dev                # Qt 6 Widgets, and its X11 platform plugin
    qt6-wayland                 # Qt's Wayland platform plugin
    qt6-translations-l10n       # Qt's own texts (dialog buttons and the like) in Russian
    libfontconfig-dev fontconfig # the font list asks fontconfig what is installed
    fonts-dejavu-core           # a sans-serif for whatever names no font of its own
    fonts-wine                  # look-alikes of the interface fonts, MS Sans Serif and Tahoma
    xdg-utils                   # opens the about window's mail link
)
package_packages=(
    build-essential dpkg-dev debhelper # dpkg-buildpackage, and the recipe's helpers
)
test_packages=(
    qt6-qpa-plugins # Qt's offscreen platform, for the window tests
    lintian         # checks the Debian package
    libgtest-dev libbenchmark-dev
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
    adwaita-qt6               # a third Qt style for the caption checks
)

chroot_packages=(
    mmdebstrap # makes the Debian system
)
cross_packages=(
    cmake make dpkg-dev
    g++-i686-linux-gnu g++-s390x-linux-gnu # Debian's cross compilers, with the targets' libc
    qemu-user-static                       # runs the targets' programs here
    mmdebstrap                             # unpacks the targets' libraries
    xfsprogs mount                         # the saves on a large XFS, as root
)
# Installed where the release's archive has them, left out where it has not: the program, the
# package and the tests go on without these.
optional_packages=(fonts-wine)

case "${1:-test}" in
    run) packages=("${run_packages[@]}") ;;
    chroot) packages=("${chroot_packages[@]}") ;;
    cross) packages=("${cross_packages[@]}") ;;
    package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: $0 [run|package|test|chroot|cross]" >&2
        exit 2
        ;;
esac

if ! command -v dpkg-query >/dev/null; then
    echo "Not a Debian system: make sure the equivalents of these are installed:" \
        "${packages[*]}" >&2
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
# Whether apt's package lists offer a package to install: the release's archive, not its name,
# decides (an archive may add or drop a package within a release).
offered() {
    local policy
    policy=$(LC_ALL=C apt-cache policy "$1" 2>/dev/null)
    grep -q '^ *Candidate: [^(]' <<<"$policy"
}
optional() {
    local name
    for name in "${optional_packages[@]}"; do
        [[ $1 == "$name" ]] && return 0
    done
    return 1
}
# Leaves out of "missing" the optional packages the lists do not offer, saying so when $1 is
# "say". Only where the lists are there at all: they offer fonts-dejavu-core on every release.
leave_out_unoffered() {
    local package kept=()
    offered fonts-dejavu-core || return 0
    for package in "${missing[@]}"; do
        if optional "$package" && ! offered "$package"; then
            if [[ $1 == say ]]; then
                echo "This release's archive has no package $package: going on without it."
            fi
        else
            kept+=("$package")
        fi
    done
    missing=("${kept[@]}")
}
# Once the rest is installed, an optional package the release lacks is passed over silently
# (and without fetching the lists again): it was said when the rest was installed.
leave_out_unoffered quiet
if ((${#missing[@]} == 0)); then
    exit 0
fi

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    optional_note=
    for package in "${missing[@]}"; do
        if optional "$package"; then
            optional_note+="
($package only where the release has it: leave it out if apt-get cannot locate it.)"
        fi
    done
    cat >&2 <<EOF
These Debian packages are missing, and installing them needs root (there is no sudo here):
    ${missing[*]}
Run, as root:
    apt-get update && apt-get install --no-install-recommends ${missing[*]}
then this command again.$optional_note
EOF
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
leave_out_unoffered say
if ((${#missing[@]} == 0)); then
    exit 0
fi
echo "Installing: ${missing[*]}"
apt_get install -y --no-install-recommends "${missing[@]}"
