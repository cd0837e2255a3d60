# shellcheck shell=bash
# Shared by the project's scripts: source it, do not run it.
#   . "$(dirname "$0")/lib.sh"     (from .ci/; the other folders name .ci/lib.sh)

# apt_install [--with-recommends] PACKAGE...: installs the packages after one
# apt-get update; with --with-recommends, with the packages they recommend.
# Only root may install; anyone else is told what to install.
apt_install() {
  local recommends=(--no-install-recommends)
  if [ "${1:-}" = --with-recommends ]; then
    recommends=()
    shift
  fi
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0") needs: apt-get install $*" >&2
    return 1
  fi
  echo "installing: $*"
  DEBIAN_FRONTEND=noninteractive apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${recommends[@]}" "$@"
}

# missing_packages PACKAGE...: those of the Debian packages that are not
# installed, one a line.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# ensure_packages PACKAGE... [--with-recommends PACKAGE...]: installs those
# of the packages that are missing, the ones after --with-recommends with the
# packages they recommend (as they were tried with them). apt is asked only
# when one is missing, and then updated once.
ensure_packages() {
  local plain=() recommended=()
  while [ $# -gt 0 ] && [ "$1" != --with-recommends ]; do
    plain+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  mapfile -t plain < <(missing_packages "${plain[@]}")
  mapfile -t recommended < <(missing_packages "$@")
  if [ ${#recommended[@]} -eq 0 ]; then
    apt_install "${plain[@]}"
  elif [ ${#plain[@]} -eq 0 ]; then
    apt_install --with-recommends "${recommended[@]}"
  else
    # One update for both: the second install finds the lists fresh.
    apt_install "${plain[@]}" && DEBIAN_FRONTEND=noninteractive apt-get install -y "${recommended[@]}"
  fi
}

# ensure_commands COMMAND:PACKAGE...: installs the Debian package of each
# command that is not on PATH, for tools that may also come from elsewhere
# (npm with some builds of Node.js, say).
ensure_commands() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  apt_install "${missing[@]}"
}

# wine64_program: the path of Debian's wine64, which is installed in wine's
# own folder rather than on PATH.
wine64_program() {
  local f
  while read -r f; do
    if [ -f "$f" ] && [ -x "$f" ]; then
      echo "$f"
      return 0
    fi
  done < <(dpkg -L wine64 2>/dev/null | grep '/wine64$')
  echo "dpkg -L wine64 names no wine64 program" >&2
  return 1
}

# prepare_wine_prefix WINE PREFIX: sets up the wine prefix PREFIX, unless it
# is set up already, and waits for wine to finish with it: the first start
# takes a while, and programs started side by side should not race to make it.
prepare_wine_prefix() {
  local wine=$1 prefix=$2
  [ ! -d "$prefix/drive_c/windows" ] || return 0
  mkdir -p "$(dirname "$prefix")"
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$wine" wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX=$prefix "$(dirname "$wine")/wineserver64" --wait 2>/dev/null || true
  [ -d "$prefix/drive_c/windows" ] || { echo "wine could not set up $prefix" >&2; return 1; }
}

# keep_wine_server WINE PREFIX: starts one wine server for PREFIX that stays
# up until stop_wine_server, so that the programs a test run starts one after
# another, or side by side, all find it running. Otherwise each start of wine
# that finds none starts one, and a start that races another's server as it
# comes up or winds down can fail before the program runs.
keep_wine_server() {
  local server
  server=$(dirname "$1")/wineserver64
  [ -x "$server" ] || server=$(dirname "$1")/wineserver
  # A server left by an earlier run that was stopped would refuse the start.
  WINEPREFIX=$2 "$server" -k 2>/dev/null || true
  WINEPREFIX=$2 "$server" -w 2>/dev/null || true
  WINEPREFIX=$2 "$server" -p </dev/null >/dev/null 2>&1 || { echo "cannot start $server for $2" >&2; return 1; }
  # The first program started brings up wine's own services, which take its
  # standard streams and, under this server, keep them for the whole run: a
  # test whose output is read through a pipe, as CTest reads the list of a
  # program's tests, would wait for that pipe to close until its time ran
  # out. Started here, with no streams, they hold nothing of the tests'.
  WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$1" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# stop_wine_server WINE PREFIX: ends the server keep_wine_server started, and
# waits until it is gone.
stop_wine_server() {
  local server
  server=$(dirname "$1")/wineserver64
  [ -x "$server" ] || server=$(dirname "$1")/wineserver
  WINEPREFIX=$2 "$server" -k 2>/dev/null || true
  WINEPREFIX=$2 "$server" -w 2>/dev/null || true
}
