#!/usr/bin/env bash
# Installs a build tree, stripped, under a scratch prefix (cmake --install BUILD --prefix DIR
# --strip) and checks what lands there: the
# program stripped and starting; a desktop entry and AppStream metadata that their validators
# accept and that name each other, the program and its icons; a manual page that renders
# without a warning. Then removes it all the way docs/packaging.md says and checks nothing is left.
#   scripts/check_install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
    echo "check_install: $*" >&2
    exit 1
}

# A prefix, not DESTDIR: the install manifest then lists the paths really written.
cmake --install "$build" --prefix "$root/usr" --strip >/dev/null
prefix=$root/usr

echo "-- the program, stripped"
program=$prefix/bin/korvelin
[[ -x $program ]] || fail "no program at $program"
# The build itself carries a symbol table, so this check can fail.
# (Each tool's whole output is taken first: grep -q stops reading early, and pipefail would
# count the writer's broken pipe as a failure.)
sections=$(readelf -S --wide "$build/app/korvelin")
grep -q '\.symtab' <<<"$sections" || fail "$build/app/korvelin has no symbol table to strip"
sections=$(readelf -S --wide "$program")
if grep -qE '\.(symtab|debug_)' <<<"$sections"; then
    fail "$program is not stripped"
fi
# It starts and keeps running until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$program" >"$root/run.log" 2>&1 || status=$?
((status == 124)) ||
    fail "the installed program ended with status $status instead of running: $(cat "$root/run.log")"

echo "-- the desktop entry"
shopt -s nullglob
entries=("$prefix"/share/applications/*.desktop)
((${#entries[@]} == 1)) || fail "expected one desktop entry, found: ${entries[*]-none}"
entry=${entries[0]}
id=$(basename "$entry" .desktop)
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate: $report"
for line in StartupNotify=true Exec=korvelin "Icon=$id"; do
    grep -qx "$line" "$entry" || fail "$entry lacks $line"
done
for key in Keywords 'Keywords\[ru\]'; do
    grep -qE "^$key=.+;$" "$entry" || fail "$entry lacks ${key//\\/}"
done
# Wayland and the desktop match the program's windows with the entry by this name, which the
# program hands to Qt (as UTF-16 text).
texts=$(strings -el "$program")
grep -qxF "$id" <<<"$texts" || fail "the program does not name its entry $id"

echo "-- the icons"
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [[ -f $icon ]] || fail "no icon $icon"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    read -r -a header < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(((header[0] << 24) | (header[1] << 16) | (header[2] << 8) | header[3]))
    height=$(((header[4] << 24) | (header[5] << 16) | (header[6] << 8) | header[7]))
    [[ $width == "$size" && $height == "$size" ]] || fail "$icon is ${width}x$height"
done

echo "-- the AppStream metadata"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[[ -f $metainfo ]] || fail "no $metainfo"
# The project has no homepage yet, so the metadata names none rather than an address that does
# not exist. AppStream 1.0 and later warn of that (url-homepage-missing), which fails the
# validation: taken as a note there. Earlier validators neither warn nor know the tag, nor the
# developer's element of 1.0 (which AppStream 1.0 asks for in place of developer_name): that
# note is let pass there. Any other finding fails, notes too: a validation that succeeds may
# still say that a field is missing or outdated.
allowed=(url-homepage-missing)
overrides=()
if [[ $(appstreamcli --version) =~ version:\ ([0-9]+) ]] && ((BASH_REMATCH[1] >= 1)); then
    overrides=(--override=url-homepage-missing=info)
else
    allowed+=('unknown-tag developer')
fi
appstreamcli validate --no-net "${overrides[@]}" "$metainfo" >"$root/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$root/appstream.log")"
findings=$(grep -E '^[EWI]: ' "$root/appstream.log" || true)
for finding in "${allowed[@]}"; do
    findings=$(grep -v -E ":[^:]*: $finding\$" <<<"$findings" || true)
done
[[ -z $findings ]] || fail "appstreamcli validate finds: $findings"
grep -qF "<id>$id</id>" "$metainfo" || fail "$metainfo is not the component $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $id.desktop"
grep -qF "<binary>korvelin</binary>" "$metainfo" || fail "$metainfo does not name the program"

echo "-- the manual page"
page=$prefix/share/man/man1/korvelin.1
[[ -f $page ]] || fail "no manual page $page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$root/page.txt") ||
    fail "man -l $page failed: $warnings"
[[ -z $warnings ]] || fail "man -l $page warns: $warnings"
grep -qx 'NAME' "$root/page.txt" || fail "man -l $page shows no NAME section"
grep -qF 'korvelin - write CSS' "$root/page.txt" || fail "man -l $page names no program"

echo "-- file modes"
odd=$(find "$root/usr" -type f ! -path "$program" ! -perm 644)
[[ -z $odd ]] || fail "files not rw-r--r--: $odd"
[[ $(stat -c %a "$program") == 755 ]] || fail "$program is not rwxr-xr-x"

echo "-- uninstalling through the install manifest"
xargs rm <"$build/install_manifest.txt"
left=$(find "$root/usr" -type f)
[[ -z $left ]] || fail "left after uninstalling: $left"
