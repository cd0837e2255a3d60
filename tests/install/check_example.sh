#!/bin/sh
# Builds examples/sections.c against an install of the library, the two
# ways a user would (CMake's find_package and pkg-config), runs both on the
# sample model, and compares the .glb each writes byte for byte with the one
# the installed zarnic-export writes.
#
# usage: check_example.sh BUILD_DIR [CMAKE]
# Without a C compiler or pkg-config it exits with 77 (skipped), or fails
# where CI is set.
set -u
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: check_example.sh BUILD_DIR [CMAKE]" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
cmake=${2:-cmake}
src=$(cd "$(dirname "$0")/../.." && pwd) || exit 2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "$*" >&2
    case ${CI:-} in
        "" | false | 0) exit 77 ;;
        *) exit 1 ;;
    esac
}
cc=${CC:-cc}
command -v "$cc" >/dev/null 2>&1 || skip "no C compiler ($cc) to build the example"
command -v pkg-config >/dev/null 2>&1 || skip "no pkg-config to build the example"

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset DESTDIR
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install"; }
"$build/tests/fixture/make_sample" "$work" >/dev/null || fail "make_sample"

# find_package(zarnic), as the example's own CMakeLists.txt asks for it.
"$cmake" -S "$src/examples" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >"$work/cmake.log" 2>&1 && "$cmake" --build "$work/by-cmake" >>"$work/cmake.log" 2>&1 \
    || { cat "$work/cmake.log" >&2; fail "the example does not build with find_package(zarnic)"; }

# pkg-config, as the comment at the top of the example says.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs zarnic) || fail "pkg-config zarnic"
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/by-pkg-config" "$src/examples/sections.c" $flags \
    || fail "the example does not build with pkg-config's flags: $flags"

cd "$work" || exit 2
"$prefix/bin/zarnic-export" tank.vxl program.glb >/dev/null || fail "zarnic-export tank.vxl program.glb"
"$work/by-cmake/sections" tank.vxl cmake.glb >cmake.out || fail "the example built with CMake failed"
LD_LIBRARY_PATH="$prefix/lib" "$work/by-pkg-config" tank.vxl pkg-config.glb >pkg-config.out \
    || fail "the example built with pkg-config failed"
cmp cmake.out pkg-config.out || fail "the two builds of the example print different lines"
head -n 1 cmake.out | grep -qx 'section 0 "tank": 22x12x10, [0-9]* cells' \
    || fail "the example's first line is not the tank's: $(head -n 1 cmake.out)"
[ "$(wc -l <cmake.out)" -eq 2 ] || fail "the example printed $(wc -l <cmake.out) lines for the sample's two sections"
cmp program.glb cmake.glb || fail "the example's .glb (find_package) is not zarnic-export's"
cmp program.glb pkg-config.glb || fail "the example's .glb (pkg-config) is not zarnic-export's"
echo "the example, built both ways, writes zarnic-export's $(wc -c <program.glb)-byte .glb"
