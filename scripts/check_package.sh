#!/usr/bin/env bash
# Checks a Debian package of Korvelin (scripts/package.sh builds it), for what Debian's own
# tools do not: lintian, of the source and the package, at every level, with only the tags
# below that one release must keep; that the package holds exactly what an install of the
# same sources puts on disk (cmake --install of a build tree), byte for byte but for the
# program, plus its copyright file and changelog; that it has no configuration file and no
# script, which a remove would leave or would have to undo; that the program uses no private
# Qt interface; that it looks for the look-alike fonts where fonts-wine puts them, whether the
# build machine had them or not; and, unpacked into a scratch root, that it starts. The
# libraries' packages it depends on are dpkg-shlibdeps' to find; that it installs, starts,
# saves and leaves nothing behind when removed is for autopkgtest and piuparts, on a system
# it may be installed on (scripts/test-debian.sh). (Lintian fails an unstripped program.)
#   scripts/check_package.sh DEB BUILD_DIR
# The build's .changes file beside DEB, which names the source too, is what lintian checks.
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
# A few tags must stay on one release or another, for the package is built from the same
# debian/ on Debian 12, 13 and forky; each is left out only where it must stay:
release=$(sed -nE 's/^VERSION_CODENAME=//p' /etc/os-release)
left_out=()
case $release in
    # Their lintian knows Debian Policy up to 4.6.2 (12) and 4.7.2 (13), older than the one
    # the package follows.
    bookworm | trixie) left_out+=(newer-standards-version) ;;
    # Debian 12's debhelper knows compatibility level 13 at most; Debian 12's dpkg builds as
    # root without Rules-Requires-Root: no, and lintian there wants a Priority it does not
    # take as optional by default.
    *)
        left_out+=(package-uses-old-debhelper-compat-version redundant-rules-requires-root-no-field
            redundant-priority-optional-field)
        ;;
esac
# Korvelin has no homepage yet, and AppStream 1.0 (Debian 13 on) fails metadata without one;
# scripts/check_install.sh validates the same metadata with appstreamcli, every other finding
# failing, so lintian's verdict on it is left out here, where lintian has it (Debian 12's
# does not, and refuses to leave out a tag it does not know).
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    left_out+=(appstream-metadata-validation-failed)
fi
changes=${deb%.deb}.changes
[[ -f $changes ]] || fail "no $changes beside $deb (scripts/package.sh builds both)"
lintian --fail-on error,warning,info,pedantic --display-info --pedantic \
    --suppress-tags "$(IFS=,; echo "${left_out[*]}")" "$changes" || fail "lintian reports the above"

echo "-- no configuration files and no scripts"
# So that a remove takes away all it installed: dpkg keeps configuration files until a purge,
# and what a script makes is the script's to remove.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar --list | sort)
[[ $control == $'./\n./control\n./md5sums' ]] || fail "the package's control part holds: $control"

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

echo "-- the program: no private Qt interface, the look-alike fonts, starting"
program=$root/usr/bin/korvelin
# Qt's private symbols (version Qt_6_PRIVATE_API) hold for the one Qt build they were linked
# against; the package pins no Qt build, so the program must use none of them.
private=$(readelf --dyn-syms --wide "$program" | grep -o '[^ ]*@Qt_6_PRIVATE_API' | sort -u || true)
[[ -z $private ]] || fail "$program uses Qt's private interface, which holds for one Qt build only: $private"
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
