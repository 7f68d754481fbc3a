#!/usr/bin/env bash
# Checks a Debian package of Korvelin (scripts/package.sh builds it): what lintian says; that
# it holds exactly what an install of the same sources puts on disk (cmake --install of a
# build tree), byte for byte but for the program, plus its copyright file and changelog; that
# it depends on the package of every library the program links; and, installed with dpkg
# into a scratch root, that its program is stripped and starts, and that a purge leaves
# nothing behind.
#   scripts/check_package.sh DEB BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$1
build=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

echo "-- lintian"
lintian --fail-on error,warning --display-info --pedantic "$deb" || fail "lintian reports the above"

echo "-- installed with dpkg into a scratch root"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root holds no libraries; the program runs on the machine's. The log is the
# machine's own unless told otherwise.
dpkg=(dpkg --root="$root" --log=/dev/null --force-depends)
"${dpkg[@]}" --install "$deb" >"$scratch/dpkg.log" 2>&1 || fail "dpkg: $(cat "$scratch/dpkg.log")"
listed=$(dpkg --root="$root" --listfiles korvelin | while read -r path; do
    [[ -d $root$path ]] || echo "$path"
done | sort)
written=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -printf '/%P\n' | sort)
[[ $listed == "$written" ]] ||
    fail "dpkg lists other files than it wrote: $(diff <(echo "$listed") <(echo "$written"))"

echo "-- its files against a cmake install"
cmake --install "$build" --prefix "$scratch/cmake/usr" >/dev/null
installed=$(cd "$scratch/cmake" && find . ! -type d -printf '/%P\n' | sort)
doc=/usr/share/doc/korvelin
page=/usr/share/man/man1/korvelin.1
expected=$(printf '%s\n' "$installed" "$doc/copyright" "$doc/changelog.gz" | sed "s|^$page\$|&.gz|" |
    sort)
[[ $listed == "$expected" ]] ||
    fail "the package's files (<) are not what an install puts on disk (>):
$(diff <(echo "$listed") <(echo "$expected"))"
while read -r path; do
    case $path in
        /usr/bin/korvelin) ;;
        "$page") cmp <(zcat "$root$path.gz") "$scratch/cmake$path" || fail "$path.gz differs" ;;
        *) cmp "$root$path" "$scratch/cmake$path" || fail "$path differs" ;;
    esac
done <<<"$installed"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root$doc/copyright" || fail "$doc/copyright is not in Debian's machine-readable format"

echo "-- the program: stripped, its libraries' packages depended on, starting"
program=$root/usr/bin/korvelin
sections=$(readelf -S --wide "$program")
if grep -qE '\.(symtab|debug_)' <<<"$sections"; then
    fail "$program is not stripped"
fi
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -E 's/^ *([^ (]+).*/\1/')
libraries=$(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.+)\]$/\1/p')
[[ -n $libraries ]] || fail "$program links no library?"
multiarch=$(dpkg-architecture --query DEB_HOST_MULTIARCH)
for library in $libraries; do
    owner=$(dpkg-query --search "*/$multiarch/$library" | sed -E 's/[:,].*//' | sort -u)
    grep -qxF "$owner" <<<"$depends" ||
        fail "$program links $library of package $owner, which the package does not depend on"
done
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$program" >"$scratch/run.log" 2>&1 || status=$?
((status == 124)) ||
    fail "the packaged program ended with status $status instead of running: $(cat "$scratch/run.log")"

echo "-- purged, nothing left"
"${dpkg[@]}" --purge korvelin >"$scratch/dpkg.log" 2>&1 || fail "dpkg: $(cat "$scratch/dpkg.log")"
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[[ -z $left ]] || fail "left after the purge: $left"
