#!/usr/bin/env bash
# Builds the core and its tests for other Debian architectures with Debian's cross compilers,
# and runs them under qemu's user-mode emulation: by default i386 (a 32-bit machine, which
# Debian builds without 64-bit file offsets or times) and s390x (big-endian). The other
# machine's libraries (its libc with the code pages iconv loads, libstdc++, GoogleTest) are
# unpacked, not installed, into a folder of their own under /var/tmp (removed at the end) with
# `mmdebstrap --variant=extract`, from this machine's release; this machine's own packages
# are left as they are (as an ordinary user, mmdebstrap unpacks in a user namespace of its
# own, which needs uidmap). Builds in build-arch-ARCH/ only, afresh. As root the saves on file
# systems it makes (labelled "system") run too, as they do on this machine.
#   scripts/test-arch.sh [ARCH...]
set -euo pipefail
cd "$(dirname "$0")/.."
(($# > 0)) || set -- i386 s390x
scripts/setup.sh cross
release=$(sed -nE 's/^VERSION_CODENAME=//p' /etc/os-release)
jobs=$(nproc)
made=()
trap 'rm -rf "${made[@]}"' EXIT

for arch in "$@"; do
    started=$SECONDS
    gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    processor=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    emulator=qemu-$(dpkg-architecture -a"$arch" -qDEB_HOST_ARCH_CPU 2>/dev/null)-static
    command -v "$gnu_type-g++" >/dev/null || {
        echo "$0: no cross compiler for $arch ($gnu_type-g++): scripts/setup.sh cross installs" \
            "those of i386 and s390x" >&2
        exit 1
    }
    command -v "$emulator" >/dev/null || {
        echo "$0: qemu-user-static has no $emulator" >&2
        exit 1
    }

    build=$PWD/build-arch-$arch
    # Outside the checkout, in a folder anyone may enter: the tests that save as an ordinary
    # user load iconv's code page modules from here, also where the checkout is in a folder
    # only root may enter.
    libraries=$(mktemp -d "/var/tmp/korvelin-$arch-libraries.XXXXXX")
    made+=("$libraries")
    chmod 755 "$libraries"
    echo "== $arch: its libraries from $release, in $libraries"
    rm -rf "$build"
    mkdir -p "$build"
    mmdebstrap --quiet --variant=extract --architectures="$arch" \
        --include=libc6,libstdc++6,libgtest-dev "$release" "$libraries"
    # qemu looks for every absolute path in this folder first: only the libraries stay there,
    # so that the tests' /tmp, /dev and /proc are this machine's.
    rm -rf "${libraries:?}/dev" "$libraries/tmp" "$libraries/var"

    echo "== $arch: the core and its tests, built with $gnu_type-g++ and Debian's flags for $arch"
    # Debian's own flags for the architecture (which on i386 ask for no 64-bit types: the
    # build must), and warnings as errors.
    CPPFLAGS=$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CPPFLAGS)
    CXXFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
    CFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CFLAGS) $CPPFLAGS"
    LDFLAGS=$(DEB_HOST_ARCH=$arch dpkg-buildflags --get LDFLAGS)
    export CXXFLAGS CFLAGS LDFLAGS
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None "${launcher[@]}" \
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" \
        -DCMAKE_C_COMPILER="$gnu_type-gcc" -DCMAKE_CXX_COMPILER="$gnu_type-g++" \
        -DCMAKE_LIBRARY_ARCHITECTURE="$multiarch" \
        -DCMAKE_FIND_ROOT_PATH="$libraries" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
        -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator;-L;$libraries" \
        -DKORVELIN_CORE_ONLY=ON -DKORVELIN_TESTS=ON -DKORVELIN_SYSTEM_TESTS=ON \
        -DKORVELIN_WERROR=ON -DKORVELIN_SANITIZE=OFF -DKORVELIN_FUZZ=OFF >"$build/configure.log" ||
        {
            cat "$build/configure.log"
            exit 1
        }
    cmake --build "$build" --parallel "$jobs"

    echo "== $arch: the tests, under $emulator"
    ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs"
    echo "== $arch: $((SECONDS - started)) s"
done
