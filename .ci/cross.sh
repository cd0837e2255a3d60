#!/usr/bin/env bash
# Cross builds: the three programs and the whole test suite built for 32-bit
# x86 Linux, big-endian s390x Linux and 64-bit Windows with Debian's cross
# compilers, and run under qemu-user and wine64. Installs whatever of that a
# fresh machine lacks. Stops at the first failure.
#
# usage: .ci/cross.sh [i686|s390x|windows ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(i686 s390x windows)

# Debian packages the cross builds need beyond the native ones, with the
# packages they recommend, as the builds were tried with them.
ensure_packages --with-recommends cmake ninja-build googletest \
  g++-i686-linux-gnu g++-s390x-linux-gnu g++-mingw-w64-x86-64 qemu-user wine64

# The Windows build's wine prefix, set up before anything runs in it, and one
# wine server kept running for it through the whole suite.
wine_prefix=$PWD/build/windows/wineprefix
wine=
trap '[ -z "$wine" ] || stop_wine_server "$wine" "$wine_prefix"' EXIT

for target in "${targets[@]}"; do
  case $target in
    i686 | s390x) ;;
    windows)
      wine=$(wine64_program)
      prepare_wine_prefix "$wine" "$wine_prefix"
      keep_wine_server "$wine" "$wine_prefix"
      ;;
    *) echo "unknown target: $target (i686, s390x or windows)" >&2; exit 2 ;;
  esac
  echo
  echo "=== cross build and tests: $target ==="
  start=$SECONDS
  cmake --workflow --preset "$target"
  echo "--- $target took $((SECONDS - start)) s"
  if [ "$target" = windows ]; then
    stop_wine_server "$wine" "$wine_prefix"
    wine=
  fi
done

echo
echo "cross builds passed: ${targets[*]}"
