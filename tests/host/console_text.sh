#!/bin/sh
# Names outside ASCII as a Windows console shows them: each program runs in
# a terminal of its own (script's), where wine gives it a console, and what
# the console shows must hold each name's characters as typed, on standard
# output and on standard error alike. Skipped (77) without script.
#
# usage: sh console_text.sh ZARNIC ZARNIC-EXPORT MAKE-SAMPLE RUNNER...
set -eu
zarnic=$1 export=$2 make_sample=$3
shift 3
command -v script >/dev/null 2>&1 || { echo "no script command"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$@" "$make_sample" . || { echo "make_sample failed"; exit 1; }

# shows PROGRAM ARGS...: the text the console showed, with the terminal's
# control sequences and carriage returns taken out; a move of the cursor to
# the right, over what was blank, shows as that many spaces.
shows() {
  script -qec "$(printf "'%s' " "$@")" /dev/null </dev/null 2>&1 \
    | perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g'
}

failed=0
# expect LINE PROGRAM ARGS...: the console shows LINE.
expect() {
  line=$1
  shift
  got=$(shows "$@")
  if printf '%s\n' "$got" | grep -qxF -- "$line"; then
    echo "ok: $line"
  else
    echo "FAIL: $* showed:"
    printf '%s\n' "$got" | od -c | head -20
    echo "where this line was expected: $line"
    failed=1
  fi
}

# â is U+00E2, é U+00E9 (two bytes each) and 日 U+65E5 (three bytes).
expect 'Saved section 2 as a new voxel file "crâte-é日.vxl"' "$@" "$zarnic" -e 2 tank.vxl 'crâte-é日.vxl'
expect 'Voxel model saved as "é日.glb"' "$@" "$export" tank.vxl 'é日.glb'
expect 'Error: "missing-é日.vxl": Couldn'"'"'t open file' "$@" "$zarnic" 'missing-é日.vxl'
exit $failed
