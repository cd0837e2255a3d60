#!/usr/bin/env bash
# Builds the project the ways other toolchains and packagers make it, and
# runs the whole test suite in each:
#   clang      the README's test command with clang on GCC's C++ library,
#              libstdc++, the clang most Linux systems have:
#              CXX=clang++ cmake --workflow --preset default, in a copy of the
#              checkout, so that the build/default of g++ is left alone
#   libcxx     clang with LLVM's C++ library, libc++ (GoogleTest built with it)
#   sanitize   sanitizers given in CMAKE_CXX_FLAGS, as fuzzing services and
#              distributions pass them: configured only, to see that the
#              programs are then linked dynamically as the sanitizers need
#              (the asan preset runs the suite under the same sanitizers)
#   dpkg       Debian's packaging flags (dpkg-buildflags, every hardening
#              feature on) passed through the environment
# The WebAssembly build is the web preset's, which .ci/web.sh builds and tests.
# Installs whatever of that a fresh machine lacks. Stops at the first failure.
#
# usage: .ci/toolchains.sh [clang|libcxx|sanitize|dpkg ...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(clang libcxx sanitize dpkg)

# Debian packages these builds need.
ensure_packages cmake ninja-build g++ clang libc++-14-dev libc++abi-14-dev googletest libgtest-dev \
  groff-base mandoc dpkg-dev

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
    clang)
      # The checkout's files as they are, committed or not, without its build/.
      dir=build/clang-libstdcxx
      rm -rf "$dir"
      mkdir -p "$dir"
      git ls-files -z --cached --others --exclude-standard \
        | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$dir" -xf -
      (cd "$dir" && CXX=clang++ cmake --workflow --preset default)
      ;;
    sanitize)
      dir=build/sanitize
      rm -rf "$dir"
      mkdir -p "$dir"
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
      grep '^-- Programs:' "$dir/configure.log"
      grep -q '^-- Programs: linked dynamic,' "$dir/configure.log" \
        || { echo "sanitizers in CMAKE_CXX_FLAGS: the programs are not linked dynamically"; exit 1; }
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
    *) echo "unknown build: $build (clang, libcxx, sanitize or dpkg)" >&2; exit 2 ;;
  esac
  echo "--- $build took $((SECONDS - start)) s"
done

echo
echo "toolchain builds passed: ${builds[*]}"
