#!/bin/sh
# Checks that the built programs are hardened, as readelf sees them.
#
# usage: check_hardening.sh [--missing FLAGS] READELF LINKAGE FORTIFY PROGRAM LIBRARY...
#
# FLAGS are the hardening flags that the toolchain refused, and READELF is
# "none" where the build found no readelf: the programs then cannot be
# hardened or checked, which fails under continuous integration (CI=true)
# and is a skip (status 77) elsewhere.
# LINKAGE is how the program was linked: static-pie, static, or anything
# else for a dynamically linked program. FORTIFY is 1 where the build asked
# for _FORTIFY_SOURCE. The LIBRARY files are the static libraries that hold
# the program's code; the compiler's marks (calls to the canary check and to
# the C library's checked functions) are looked for there, since a static
# program holds the C library's own as well.
#
# The program must be position-independent (but a plain static one, which
# cannot be), have its relocations read-only after start (RELRO) with every
# symbol bound at start (BIND_NOW) wherever it has a dynamic section, and a
# stack that cannot be executed.
set -u

missing=
if [ "${1:-}" = --missing ]; then
    missing=${2-}
    shift 2 || shift $#
fi
if [ $# -lt 5 ]; then
    echo "usage: check_hardening.sh [--missing FLAGS] READELF LINKAGE FORTIFY PROGRAM LIBRARY..." >&2
    exit 2
fi
readelf=$1 linkage=$2 fortify=$3 program=$4
shift 4
name=$(basename "$program")

# A check that cannot be made.
cannot() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $name: $*" >&2
        exit 1
    fi
    echo "SKIP: $name: $*"
    exit 77
}
[ -z "$missing" ] || cannot "the toolchain refused the hardening flags $missing"
[ "$readelf" != none ] || cannot "no readelf to check the program with"

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# The canary check is __stack_chk_fail, or __stack_chk_fail_local in 32-bit
# x86 position-independent code; the checked functions end in _chk.
check_libraries() {
    symbols=$("$readelf" -sW "$@" 2>/dev/null | awk '$7 == "UND" { print $8 }')
    echo "$symbols" | grep -q '^__stack_chk_fail' \
        || fail "$name: no code of its own has a stack canary (-fstack-protector-strong)"
    if [ "$fortify" = 1 ]; then
        echo "$symbols" | grep -v '^__stack_chk_fail' | grep -q '^__[a-z0-9_]*_chk$' \
            || fail "$name: no code of its own calls a checked C library function (-D_FORTIFY_SOURCE=2)"
    fi
}

check_program() {
    [ -f "$program" ] || { fail "$program: no such file"; return; }
    header=$("$readelf" -hW "$program") || { fail "$program: readelf -h failed"; return; }
    segments=$("$readelf" -lW "$program") || { fail "$program: readelf -l failed"; return; }
    dynamic=$("$readelf" -dW "$program") || { fail "$program: readelf -d failed"; return; }

    if [ "$linkage" = static ]; then
        echo "$header" | grep -q 'Type: *EXEC' || fail "$name: a static program that is not of type EXEC"
    else
        echo "$header" | grep -q 'Type: *DYN' || fail "$name: not position-independent (type is not DYN)"
        echo "$dynamic" | grep -q 'FLAGS_1).*PIE' || fail "$name: not position-independent (no PIE flag)"
        echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1\).* NOW' \
            || fail "$name: symbols are not all bound at start (no BIND_NOW)"
    fi
    case $linkage in
        static*)
            echo "$segments" | grep -q ' INTERP ' && fail "$name: static, but asks for a dynamic loader"
            echo "$dynamic" | grep -q '(NEEDED)' && fail "$name: static, but needs shared libraries"
            ;;
    esac
    echo "$segments" | grep -q ' GNU_RELRO ' || fail "$name: no read-only relocation segment (GNU_RELRO)"
    stack=$(echo "$segments" | grep ' GNU_STACK ')
    [ -n "$stack" ] || fail "$name: no GNU_STACK segment, so its stack may be executable"
    echo "$stack" | grep -q 'RWE' && fail "$name: its stack is executable"
}

check_program
check_libraries "$@"
[ $failed -eq 0 ] && echo "$name is hardened ($linkage)"
exit $failed
