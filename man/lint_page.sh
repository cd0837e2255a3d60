#!/bin/sh
# Checks that a manual page formats without a single warning.
#
# usage: lint_page.sh PAGE
#
# The page is formatted by groff with every warning enabled, once for the
# default device and once for a terminal as man shows it, and checked by
# mandoc's linter when mandoc is installed. Any message fails the check.
set -u

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: lint_page.sh PAGE" >&2
    exit 2
fi
page=$1
failed=0
log=$(mktemp) || exit 2
trap 'rm -f "$log"' EXIT

# man runs tbl only when the first line asks for it; without that line a
# table comes out as raw text on the terminal even though groff -t is happy.
if grep -q '^\.TS' "$page" && ! head -n 1 "$page" | grep -q "^'\\\\\" [a-z]*t"; then
    echo "$page: has tables but its first line is not '\\\" t" >&2
    failed=1
fi

if ! command -v groff >/dev/null 2>&1; then
    echo "groff not found: install groff to check the manual pages" >&2
    exit 1
fi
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
    echo "mandoc not found: checked with groff only"
fi

exit $failed
