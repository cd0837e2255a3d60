#!/bin/sh
# Checks that a manual page formats without a single warning.
#
# usage: lint_page.sh PAGE
#
# The page is formatted by groff with every warning enabled, once for the
# default device and once for a terminal as man shows it, and checked by
# mandoc's linter. Any message fails the check.
#
# Without groff or mandoc the check cannot be made in full: it exits with 77,
# which ctest reports as skipped, and names what is missing. Under continuous
# integration (CI set, as CI services set it) a missing tool fails the check.
set -u

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: lint_page.sh PAGE" >&2
    exit 2
fi
page=$1
failed=0

# Ends the check for a missing tool: skipped, unless a fault was found
# already or this is a CI run.
missing() {
    echo "$1 not found, so the manual pages were not checked in full: install $2" >&2
    [ $failed -eq 0 ] || exit 1
    case ${CI:-} in
        "" | false | 0) exit 77 ;;
        *) exit 1 ;;
    esac
}

log=$(mktemp) || exit 2
trap 'rm -f "$log"' EXIT

# man runs tbl only when the first line asks for it; without that line a
# table comes out as raw text on the terminal even though groff -t is happy.
if grep -q '^\.TS' "$page" && ! head -n 1 "$page" | grep -q "^'\\\\\" [a-z]*t"; then
    echo "$page: has tables but its first line is not '\\\" t" >&2
    failed=1
fi

command -v groff >/dev/null 2>&1 || missing groff "groff (Debian: groff-base)"
for device in "" -Tutf8; do
    # $device is empty or one word, left unquoted on purpose.
    if ! groff -ww -z -t -man $device "$page" >/dev/null 2>"$log" || [ -s "$log" ]; then
        echo "groff -ww -z -t -man $device $page:" >&2
        cat "$log" >&2
        failed=1
    fi
done

if command -v mandoc >/dev/null 2>&1; then
    if ! mandoc -T lint -W warning "$page" >"$log" 2>&1 || [ -s "$log" ]; then
        echo "mandoc -T lint -W warning $page:" >&2
        cat "$log" >&2
        failed=1
    fi
else
    missing mandoc mandoc
fi

exit $failed
