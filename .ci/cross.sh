#!/usr/bin/env bash
# Cross builds: both programs and the whole test suite built for 32-bit x86
# Linux, big-endian s390x Linux and 64-bit Windows with Debian's cross
# compilers, and run under qemu-user and wine64. Installs whatever of that a
# fresh machine lacks. Stops at the first failure.
#
# usage: .ci/cross.sh [i686|s390x|windows ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(i686 s390x windows)

# Debian packages the cross builds need beyond the native ones. apt is asked
# only when one is missing, and then updated once.
packages=(cmake ninja-build googletest
          g++-i686-linux-gnu g++-s390x-linux-gnu g++-mingw-w64-x86-64 qemu-user wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # With the packages they recommend, as the builds were tried with them.
  apt-get install -y "${missing[@]}"
fi

# Set up each Windows build's wine prefix before anything runs in it: the
# first start takes a while, and the test runs should not race to make it.
prepare_wine() {
  local prefix=$PWD/build/windows/wineprefix wine= f
  while read -r f; do
    if [ -z "$wine" ] && [ -f "$f" ] && [ -x "$f" ]; then wine=$f; fi
  done < <(dpkg -L wine64 | grep '/wine64$')
  [ -n "$wine" ] || { echo "dpkg -L wine64 names no wine64 program" >&2; return 1; }
  mkdir -p build/windows
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$wine" wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX=$prefix "$(dirname "$wine")/wineserver64" --wait 2>/dev/null || true
  [ -d "$prefix/drive_c/windows" ] || { echo "wine could not set up $prefix" >&2; return 1; }
}

for target in "${targets[@]}"; do
  case $target in
    i686 | s390x) ;;
    windows) prepare_wine ;;
    *) echo "unknown target: $target (i686, s390x or windows)" >&2; exit 2 ;;
  esac
  echo
  echo "=== cross build and tests: $target ==="
  start=$SECONDS
  cmake --workflow --preset "$target"
  echo "--- $target took $((SECONDS - start)) s"
done

echo
echo "cross builds passed: ${targets[*]}"
