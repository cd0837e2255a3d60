#!/usr/bin/env bash
# Builds the project the ways other toolchains and packagers make it, and
# runs the whole test suite in each:
#   libcxx     clang with LLVM's C++ library, libc++ (GoogleTest built with it)
#   sanitize   g++ with AddressSanitizer and UndefinedBehaviorSanitizer given
#              in CMAKE_CXX_FLAGS, as fuzzing services and distributions pass
#              them (no project switch), leaks checked
#   dpkg       Debian's packaging flags (dpkg-buildflags, every hardening
#              feature on) passed through the environment
#   emscripten emcmake and Debian's emscripten: the programs as WebAssembly,
#              each started once under node (the test suite, which starts
#              programs as processes, is left out there)
# Installs whatever of that a fresh machine lacks. Stops at the first failure.
#
# usage: .ci/toolchains.sh [libcxx|sanitize|dpkg|emscripten ...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(libcxx sanitize dpkg emscripten)

# Debian packages these builds need.
ensure_packages cmake ninja-build g++ clang libc++-14-dev libc++abi-14-dev googletest libgtest-dev \
  groff-base mandoc dpkg-dev emscripten nodejs

# Compilers and test programs run side by side, one per processor (at most
# 8, or JOBS).
jobs=${JOBS:-$(nproc)}
[ "$jobs" -le 8 ] || jobs=8

configure_build_test() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  grep '^-- Programs:' "$dir/configure.log" || true
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

for build in "${builds[@]}"; do
  echo
  echo "=== $build ==="
  start=$SECONDS
  case $build in
    libcxx)
      # The installed GoogleTest is built for libstdc++, so it is built here
      # from Debian's sources with libc++ like everything else.
      configure_build_test build/libcxx -DCMAKE_BUILD_TYPE=Release -DZARNIC_WERROR=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
        -DZARNIC_GTEST_SOURCE=/usr/src/googletest
      ;;
    sanitize)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      configure_build_test build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
      ;;
    dpkg)
      # As debhelper builds a package: the flags in the environment, and the
      # preprocessor's (CMake reads no CPPFLAGS) added to the compiler's.
      (
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        eval "$(dpkg-buildflags --export=sh)"
        export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
        echo "CXXFLAGS=$CXXFLAGS"
        echo "LDFLAGS=$LDFLAGS"
        configure_build_test build/dpkg -DCMAKE_CXX_COMPILER=g++
      )
      ;;
    emscripten)
      # Debian's emcc finds its JavaScript modules only on this path when
      # node is not Debian's own build.
      export NODE_PATH=/usr/share/nodejs
      dir=build/emscripten
      rm -rf "$dir"
      mkdir -p "$dir"
      emcmake cmake -S . -B "$dir" -G Ninja -DZARNIC_WERROR=ON \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
      cmake --build "$dir" --parallel "$jobs" --target zarnic hvadump zarnic-export
      # Without arguments zarnic and zarnic-export print their usage text and
      # succeed, and hvadump refuses with its one line; node exits with the
      # program's status. The loader of this emscripten fetches the .wasm file by URL
      # wherever fetch exists, which in node since 18 fails for a file name:
      # node is asked to go without fetch, so that the file is read instead.
      node=(node)
      if node --no-experimental-fetch -e 0 2>/dev/null; then node+=(--no-experimental-fetch); fi
      out=$("${node[@]}" "$dir/zarnic/zarnic.js")
      grep -qx 'Usage: zarnic \[flags\] \[input\] \[output\]' <<<"$out" \
        || { echo "zarnic.js printed no usage text:"; echo "$out"; exit 1; }
      status=0
      err=$("${node[@]}" "$dir/hvadump/hvadump.js" 2>&1 >/dev/null) || status=$?
      [ "$status" -eq 1 ] && [ "$err" = "Must supply file name" ] \
        || { echo "hvadump.js: status $status, standard error: $err"; exit 1; }
      out=$("${node[@]}" "$dir/export/zarnic-export.js")
      grep -qx 'Usage: zarnic-export \[--scale F\] \[--no-transform\] \[section\] \[input\] \[output\]' <<<"$out" \
        || { echo "zarnic-export.js printed no usage text:"; echo "$out"; exit 1; }
      echo "zarnic.js, hvadump.js and zarnic-export.js run under node $(node --version)"
      ;;
    *) echo "unknown build: $build (libcxx, sanitize, dpkg or emscripten)" >&2; exit 2 ;;
  esac
  echo "--- $build took $((SECONDS - start)) s"
done

echo
echo "toolchain builds passed: ${builds[*]}"
