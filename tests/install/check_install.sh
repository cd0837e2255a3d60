#!/bin/sh
# Installs a build into an empty temporary prefix and checks the result.
#
# usage: check_install.sh BUILD_DIR BINDIR MANDIR [CMAKE [CONFIG]]
#
# BINDIR and MANDIR are the install directories relative to the prefix
# (bin and share/man by default). The prefix must then hold exactly the three
# programs and the three manual pages, and the library's files that the file
# CHECK_INSTALL_LIBRARY lists (one path a line, when it is set), nothing
# else; the installed programs
# must run from there, and each installed page must render without warnings.
# Without man and groff the rendering cannot be checked: the script exits
# with 77 (skipped), or fails where CI is set.
set -u

if [ $# -lt 3 ] || [ $# -gt 5 ]; then
    echo "usage: check_install.sh BUILD_DIR BINDIR MANDIR [CMAKE [CONFIG]]" >&2
    exit 2
fi
build=$1 bindir=$2 mandir=$3 cmake=${4:-cmake} config=${5:-}

# Cross builds: the words that run a program of the target (split at blanks),
# the target's program suffix, and 1 where its text streams end lines with
# "\r\n".
run=${CHECK_INSTALL_RUN:-}
suffix=${CHECK_INSTALL_SUFFIX:-}
cr=
[ "${CHECK_INSTALL_CRLF:-0}" = 1 ] && cr=$(printf '\r')

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir "$prefix"

# An inherited DESTDIR would send the files somewhere below it instead.
unset DESTDIR
set -- --install "$build" --prefix "$prefix"
[ -n "$config" ] && set -- "$@" --config "$config"
"$cmake" "$@" >"$work/install.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
    cat "$work/install.log" >&2
    fail "cmake --install exited with status $status"
fi

# Every entry that is not a directory, symbolic links included.
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/found"
LC_ALL=C sort >"$work/expected" <<LIST
$bindir/hvadump$suffix
$bindir/zarnic$suffix
$bindir/zarnic-export$suffix
$mandir/man1/hvadump.1
$mandir/man1/zarnic.1
$mandir/man1/zarnic-export.1
LIST
if [ -n "${CHECK_INSTALL_LIBRARY:-}" ]; then
    LC_ALL=C sort "$work/expected" "$CHECK_INSTALL_LIBRARY" >"$work/with-library" &&
        mv "$work/with-library" "$work/expected" || fail "cannot read $CHECK_INSTALL_LIBRARY"
fi
if ! cmp -s "$work/expected" "$work/found"; then
    echo "expected in the prefix:" >&2
    sed 's/^/    /' "$work/expected" >&2
    echo "found:" >&2
    sed 's/^/    /' "$work/found" >&2
    fail "the prefix does not hold exactly the three programs, three pages and the library"
fi

for program in zarnic hvadump zarnic-export; do
    file=$prefix/$bindir/$program$suffix
    [ -f "$file" ] && [ ! -L "$file" ] && [ -x "$file" ] \
        || fail "$bindir/$program is not an executable regular file"
done

# The installed programs run on their own, away from the build tree:
# zarnic and zarnic-export without arguments print their usage text and
# succeed, hvadump without arguments refuses with its one-line message.
cd "$work" || exit 2
# A program that prints its usage without arguments: on standard output,
# status 0, its usage line (a pattern for grep) among the lines.
expect_usage() {
  $run "$prefix/$bindir/$1$suffix" >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 0 ] || fail "installed $1 without arguments exited with $status"
  [ -s "$work/err" ] && fail "installed $1 without arguments wrote on standard error"
  grep -q "^$2$cr\$" "$work/out" || fail "installed $1 without arguments printed no usage line"
}
expect_usage zarnic 'Usage: zarnic \[flags\] \[input\] \[output\]'

$run "$prefix/$bindir/hvadump$suffix" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "installed hvadump without arguments exited with $status"
[ -s "$work/out" ] && fail "installed hvadump without arguments wrote on standard output"
printf 'Must supply file name%s\n' "$cr" >"$work/want"
cmp -s "$work/want" "$work/err" || fail "installed hvadump without arguments printed the wrong message"

expect_usage zarnic-export 'Usage: zarnic-export \[--scale F\] \[--no-transform\] \[section\] \[input\] \[output\]'

# Render each installed page as a reader would, with every groff warning on.
if man --version 2>/dev/null | grep -q '^man '; then
    render() {
        MANWIDTH=80 MANPAGER=cat PAGER=cat MAN_DISABLE_SECCOMP=1 \
            man --warnings=w -l "$1"
    }
    renderer="man -l"
elif command -v groff >/dev/null 2>&1; then
    render() { groff -ww -t -man -Tutf8 "$1"; }
    renderer="groff"
else
    # Everything else is checked by now; the rendering needs one of the two.
    echo "neither man nor groff is installed to render the pages" >&2
    case ${CI:-} in
        "" | false | 0) exit 77 ;;  # skipped
        *) exit 1 ;;
    esac
fi
for page in zarnic hvadump zarnic-export; do
    file=$prefix/$mandir/man1/$page.1
    [ -f "$file" ] && [ ! -L "$file" ] || fail "$mandir/man1/$page.1 is not a regular file"
    render "$file" >"$work/out" 2>"$work/err"
    status=$?
    if [ $status -ne 0 ] || [ -s "$work/err" ]; then
        cat "$work/err" >&2
        fail "$renderer $mandir/man1/$page.1 exited with $status or printed warnings"
    fi
    grep -q "^NAME" "$work/out" || fail "$renderer $mandir/man1/$page.1 rendered no NAME section"
done

echo "installed exactly: $(tr '\n' ' ' <"$work/found")"
