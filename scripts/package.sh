#!/usr/bin/env bash
# Builds the Debian package, build-package/korvelin_<version>_<arch>.deb (and its debug
# symbols, korvelin-dbgsym_…), and its source package (korvelin_<version>.dsc and .tar.xz,
# with the .changes naming them all), from this tree as it is, edits included, with Debian's
# own tools: dpkg-buildpackage and debhelper, after the recipe in debian/. The build runs the
# fast loop of tests (DEB_BUILD_OPTIONS=nocheck leaves them out). Installs what building it
# needs first: the Build-Depends (scripts/setup.sh package).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package

# The version is written in CMakeLists.txt; a package must say the same in its changelog.
version=$(sed -nE 's/^project\(Korvelin VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
logged=$(dpkg-parsechangelog --show-field Version)
if [[ $logged != "$version" ]]; then
    echo "$0: debian/changelog's last entry is version $logged, CMakeLists.txt says $version;" \
        "add an entry for $version (dch --newversion $version)" >&2
    exit 1
fi

# dpkg-buildpackage writes beside the source folder, so the sources are copied into
# build-package/ and the package lands there, not in the checkout's parent folder.
out=build-package
source=$out/korvelin-$version
rm -rf "$out"
mkdir -p "$source"
tar --create --exclude-vcs --exclude='./build*' --exclude=./.cache \
    --exclude=./compile_commands.json . | tar --extract --directory="$source"
(cd "$source" && dpkg-buildpackage --build=full --no-sign --jobs="$(nproc)") \
    >"$out/build.log" 2>&1 || {
    # A failing test says where and why in the middle of the log: those lines first.
    grep -E -A 12 '^[0-9]+: .*: Failure$' "$out/build.log" | head -n 200 >&2 || true
    tail -n 40 "$out/build.log" >&2
    echo "$0: the package build failed; all it printed is in $out/build.log" >&2
    exit 1
}
rm -rf "$source"
# The build runs the fast loop of tests unless told nocheck. A recipe that built no tests
# would pass dh_auto_test all the same (it finds nothing to run), so ctest's summary must be
# in the log.
if [[ " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " != *" nocheck "* ]] &&
    ! grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$out/build.log"; then
    echo "$0: the package build ran no tests; all it printed is in $out/build.log" >&2
    exit 1
fi
arch=$(dpkg-architecture --query DEB_HOST_ARCH)
ls -l "$out/korvelin_${version}_$arch.deb"
