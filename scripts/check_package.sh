#!/usr/bin/env bash
# Checks a Debian package of Korvelin (scripts/package.sh builds it): what lintian says; that
# it holds exactly what an install of the same sources puts on disk (cmake --install of a
# build tree), byte for byte but for the program, plus its copyright file and changelog; that
# it depends on the package of every library the program links; that it has no
# configuration file and no script, which a remove would leave or would have to undo; that
# apt can install it from the archive onto a system with nothing installed; that the program
# uses no private Qt interface; that its program looks for the look-alike fonts where
# fonts-wine puts them, whether the build machine had them or not; and, unpacked into a
# scratch root, that its program starts. (Lintian fails an unstripped program.)
#   scripts/check_package.sh DEB BUILD_DIR
set -euo pipefail
deb=$1
build=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

echo "-- lintian"
# Informational and pedantic tags too: among them are a hardening flag missing from the build.
# Korvelin has no homepage yet, and AppStream 1.0 (Debian 13 on) fails metadata without one;
# scripts/check_install.sh validates the same metadata with appstreamcli in full but for
# that one finding, so lintian's verdict on it is left out here, where lintian has it (Debian
# 12's does not, and refuses to leave out a tag it does not know).
left_out=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    left_out=(--suppress-tags appstream-metadata-validation-failed)
fi
lintian --fail-on error,warning,info,pedantic --display-info --pedantic "${left_out[@]}" "$deb" ||
    fail "lintian reports the above"

echo "-- no configuration files and no scripts"
# So that a remove takes away all it installed: dpkg keeps configuration files until a purge,
# and what a script makes is the script's to remove.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar --list | sort)
[[ $control == $'./\n./control\n./md5sums' ]] || fail "the package's control part holds: $control"

echo "-- installable from the archive, by apt's own resolver"
# As on a system with nothing installed: an empty dpkg status of apt's own, so that the whole
# closure of the dependencies, down to the C library, must resolve from the archive apt
# knows (its package lists, which apt-get update fetches). Simulated: nothing is installed.
touch "$scratch/status"
apt=(apt-get --simulate --quiet -o Dir::State::status="$scratch/status"
    -o Dir::State::extended_states="$scratch/extended_states" -o Dir::Cache="$scratch/cache")
mkdir -p "$scratch/cache/archives/partial"
"${apt[@]}" install "$(realpath "$deb")" >"$scratch/apt.log" 2>&1 ||
    fail "apt-get cannot install the package from the archive: $(cat "$scratch/apt.log")"
grep -q '^Inst korvelin ' "$scratch/apt.log" ||
    fail "apt-get would not install the package: $(cat "$scratch/apt.log")"

echo "-- unpacked into a scratch root"
# It holds no libraries: the program runs on the machine's.
root=$scratch/root
mkdir "$root"
dpkg-deb --extract "$deb" "$root"
listed=$(dpkg-deb --fsys-tarfile "$deb" | tar --list | sed 's|^\.||' | while read -r path; do
    [[ -d $root$path ]] || echo "$path"
done | sort)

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

echo "-- the program: its libraries' packages depended on, starting"
program=$root/usr/bin/korvelin
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n' | sed -E 's/^ *([^ (]+).*/\1/')
multiarch=$(dpkg-architecture --query DEB_HOST_MULTIARCH)
# Qt's private symbols (version Qt_6_PRIVATE_API) hold for the one Qt build they were linked
# against; the package pins no Qt build, so the program must use none of them.
private=$(readelf --dyn-syms --wide "$program" | grep -o '[^ ]*@Qt_6_PRIVATE_API' | sort -u || true)
[[ -z $private ]] || fail "$program uses Qt's private interface, which holds for one Qt build only: $private"
libraries=$(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.+)\]$/\1/p')
[[ -n $libraries ]] || fail "$program links no library?"
for library in $libraries; do
    owner=$(dpkg-query --search "*/$multiarch/$library" | sed -E 's/[:,].*//' | sort -u)
    grep -qxF "$owner" <<<"$depends" ||
        fail "$program links $library of package $owner, which the package does not depend on"
done
# The look-alike fonts are looked for where fonts-wine, which the package recommends, puts
# them, also when the package was built where that package is not (forky has none): the user
# who installs it gets them.
texts=$(strings -a "$program")
for font in /usr/share/wine/fonts/{ms_sans_serif,tahoma}.ttf; do
    grep -qxF "$font" <<<"$texts" || fail "$program does not look for the look-alike font $font"
done
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$program" >"$scratch/run.log" 2>&1 || status=$?
((status == 124)) ||
    fail "the packaged program ended with status $status instead of running: $(cat "$scratch/run.log")"
