#!/usr/bin/env bash
# Builds the Debian package twice from clean clones of this checkout's committed HEAD, as
# differently as a package's builds may differ: at other paths, with another umask, time
# zone, locale and number of jobs, the second a year and more ahead (faketime +400 days);
# and fails unless the two packages are the same byte for byte (diffoscope, where installed,
# shows how they differ). Both builds leave the tests out (nocheck): they do not touch the
# package. Run by hand (about twice the package's build); scripts/setup.sh reproducible
# installs faketime first.
#   scripts/check_reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh reproducible
commit=$(git rev-parse HEAD)
work=$(mktemp -d /var/tmp/korvelin-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A clone at the folder given, built there by package.sh under the command given before it
# (package.sh builds with as many jobs as nproc says, which taskset narrows).
build() {
    local folder=$1
    shift
    git clone --quiet --no-checkout "$PWD" "$folder"
    git -C "$folder" checkout --quiet --detach "$commit"
    (cd "$folder" && "$@" env DEB_BUILD_OPTIONS=nocheck scripts/package.sh >/dev/null)
}
echo "== the first build: one job"
(umask 022 && TZ=UTC LC_ALL=C.UTF-8 build "$work/a" taskset --cpu-list 0)
echo "== the second build: elsewhere, every job, umask 002, another time zone and locale," \
    "400 days on"
(umask 002 && TZ=Asia/Tokyo LC_ALL=POSIX build "$work/second/build/path" faketime -f +400d)

arch=$(dpkg-architecture --query DEB_HOST_ARCH)
for deb in korvelin korvelin-dbgsym; do
    first=$(echo "$work/a/build-package/${deb}_"*"_$arch.deb")
    second=$(echo "$work/second/build/path/build-package/${deb}_"*"_$arch.deb")
    if ! cmp "$first" "$second"; then
        if command -v diffoscope >/dev/null; then
            diffoscope "$first" "$second" || true
        fi
        echo "$0: the two builds of $deb differ" >&2
        exit 1
    fi
    echo "$(basename "$first"): the same in both builds ($(sha256sum <"$first" | cut -c1-16)…)"
done
