#!/usr/bin/env bash
# build_windows.sh: cross-builds KZ553ODB.DLL for 32-bit or 64-bit Windows
# with Debian's mingw-w64 (i686 or x86_64), and with it, unless --no-tests
# is given, the
# unit tests and the scripted Driver Manager (odbc32.dll), which ctest in
# the build folder then runs under Wine (scripts/wine_tests.sh). GoogleTest
# is cross-built first from Debian's sources with the same toolchain, into
# the build folder.
#
# Usage: scripts/build_windows.sh [--arch i686|x86_64] [--no-tests]
#                                 [--strict-exports] [--x86-build DIR]
#                                 [builddir]
#   --arch            the width: i686 (32-bit, the default,
#                     cmake/mingw-i686.cmake) or x86_64 (64-bit,
#                     cmake/mingw-x86_64.cmake)
#   builddir          default: build-win (i686) or build-win64 (x86_64)
#                     beside the sources
#   --no-tests        configure with KZODB_TESTS=OFF and build the DLL only
#   --strict-exports  fail the DLL link when an export is not yet defined
#   --x86-build DIR   x86_64 only: the 32-bit build whose DLL the Windows
#                     package takes (default build-win beside the sources;
#                     cpack and the package test look for it there)
# Environment: KZODB_BUILD_TYPE (default Release), GTEST_SOURCE_DIR
# (default /usr/src/googletest), JOBS (default: the number of processors).
#
# Running it again reuses what is built. Any failure stops it with a
# message and a non-zero status.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/.." && pwd)
tests=ON
strict=OFF
arch=i686
builddir=
x86_build=
while [ $# -gt 0 ]; do
    case $1 in
        --arch) [ $# -ge 2 ] || die "--arch needs i686 or x86_64"
                arch=$2; shift ;;
        --arch=*) arch=${1#--arch=} ;;
        --x86-build) [ $# -ge 2 ] || die "--x86-build needs a folder"
                     x86_build=$2; shift ;;
        --no-tests) tests=OFF ;;
        --strict-exports) strict=ON ;;
        -h|--help) help; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$builddir" ] || die "more than one build folder given"
           builddir=$1 ;;
    esac
    shift
done
case $arch in
    i686) default_dir=$root/build-win ;;
    x86_64) default_dir=$root/build-win64 ;;
    *) die "unknown width $arch (i686 or x86_64)" ;;
esac
triplet=$arch-w64-mingw32
package_args=()
if [ -n "$x86_build" ]; then
    [ "$arch" = x86_64 ] || die "--x86-build is for the x86_64 build"
    package_args=(-DKZODB_WIN32_BUILD_DIR="$(realpath -m "$x86_build")")
fi
builddir=${builddir:-$default_dir}
mkdir -p "$builddir"
builddir=$(cd "$builddir" && pwd)
[ "$builddir" != "$root/build" ] || die "build/ is not for this build; give another folder"

toolchain=$root/cmake/mingw-$arch.cmake
build_type=${KZODB_BUILD_TYPE:-Release}
jobs=${JOBS:-$(nproc)}
gtest_src=${GTEST_SOURCE_DIR:-/usr/src/googletest}
deps=$builddir/_deps
mkdir -p "$deps"

for tool in "$triplet-gcc-posix" "$triplet-g++-posix" "$triplet-objdump" cmake; do
    command -v "$tool" >/dev/null || die "$tool not found (apt-get install mingw-w64 cmake)"
done

extra_root=
if [ "$tests" = ON ]; then
    [ -f "$gtest_src/CMakeLists.txt" ] ||
        die "GoogleTest sources not found in $gtest_src (apt-get install googletest)"
    echo "== GoogleTest for $triplet ($deps/googletest)"
    cmake -S "$gtest_src" -B "$deps/googletest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps/googletest" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >"$deps/googletest-configure.log" 2>&1 ||
        { cat "$deps/googletest-configure.log" >&2 || true; die "GoogleTest configure failed"; }
    cmake --build "$deps/googletest-build" -j "$jobs" || die "GoogleTest build failed"
    cmake --install "$deps/googletest-build" >/dev/null || die "GoogleTest install failed"
    extra_root=$deps/googletest
fi

echo "== configure $builddir ($arch, tests $tests)"
cmake -S "$root" -B "$builddir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
    -DKZODB_TESTS="$tests" -DKZODB_BENCHMARKS=OFF -DKZODB_FUZZ=OFF \
    -DKZODB_STRICT_EXPORTS="$strict" \
    -DKZODB_MINGW_EXTRA_ROOT="$extra_root" "${package_args[@]}" || die "configure failed"

# The DLL first, so that a test that does not cross-build yet does not
# hide whether the DLL itself builds.
echo "== build KZ553ODB.DLL ($arch)"
cmake --build "$builddir" --target kz553odb -j "$jobs" || die "KZ553ODB.DLL build failed"
dll=$builddir/src/exports/KZ553ODB.DLL
[ -f "$dll" ] || die "$dll was not produced"

if [ "$tests" = ON ]; then
    echo "== build the tests"
    cmake --build "$builddir" -j "$jobs" || die "test build failed"
fi

echo "built: $dll"
