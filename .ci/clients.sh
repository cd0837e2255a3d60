#!/usr/bin/env bash
# The programs people open zarnic-export's files in, run on what it writes:
# the fixture's client models (tests/clients/client_models) are exported
# whole and section by section as .glb and .vox, and whole as .stl, .ply,
# .obj and a .vox scene, and read back by the Khronos glTF validator,
# Blender, admesh, three.js's own loaders and assimp. Each check compares
# what the client shows with the model's own description, never with the
# exporter's code. Under CI=true a missing client fails the step; elsewhere
# it is skipped with a note.
#     bash .ci/clients.sh [BUILD_DIR]      (build/default unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh
root=$PWD
build=${1:-build/default}
start=$SECONDS

missing=()
have() {
  if command -v "$1" >/dev/null 2>&1; then return 0; fi
  missing+=("$1 ($2)")
  return 1
}
# Debian's Python, which Blender uses, with numpy beside it.
have_numpy() {
  if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then return 0; fi
  missing+=("numpy (python3-numpy)")
  return 1
}

# npm is a Debian package of its own beside Debian's Node.js, and comes with
# other builds of Node.js: asked for here only when CI needs it.
if [ "${CI:-}" = true ] && command -v node >/dev/null 2>&1; then
  ensure_commands npm:npm
fi
# admesh, which finds a printable mesh's open edges, is a small Debian
# package that a developer's machine seldom has.
if [ "${CI:-}" = true ]; then
  ensure_commands admesh:admesh
fi

cmake --build "$build" --target zarnic-export client_models
export_program=$build/export/zarnic-export
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/clients/client_models" "$work"

# Every model whole and every section alone, as .glb and .vox; every model
# whole as .stl, .ply, .obj and one .vox scene.
glb=()
meshes=()
while read -r name sections; do
  "$export_program" "$work/$name.vxl" "$work/$name.glb" >/dev/null
  glb+=("$work/$name.glb")
  for format in stl ply obj; do
    "$export_program" "$work/$name.vxl" "$work/$name.$format" >/dev/null
    meshes+=("$work/$name.$format")
  done
  "$export_program" "$work/$name.vxl" "$work/$name.vox" >/dev/null
  for section in $(seq 1 "$sections"); do
    "$export_program" "$section" "$work/$name.vxl" "$work/$name-$section.glb" >/dev/null
    "$export_program" "$section" "$work/$name.vxl" "$work/$name-$section.vox" >/dev/null
    glb+=("$work/$name-$section.glb")
  done
done < <(/usr/bin/python3 -c '
import json, sys
for model in json.load(open(sys.argv[1])):
    print(model["name"], len(model["sections"]))' "$work/models.json")
echo "--- ${#glb[@]} .glb files and their sections' .vox files, ${#meshes[@]} .stl, .ply and .obj files and the models' .vox scenes written"

if have node nodejs && have npm npm; then
  (cd tests/clients && npm ci --no-audit --no-fund --silent)
  echo "--- gltf-validator"
  node tests/clients/validate_glb.mjs "${glb[@]}"
  echo "--- three.js VOXLoader"
  node tests/clients/read_vox.mjs "$work"
  echo "--- three.js OBJLoader with MTLLoader, PLYLoader and STLLoader"
  node tests/clients/read_meshes.mjs "$work"
fi

if have admesh admesh; then
  echo "--- admesh"
  /usr/bin/python3 tests/clients/admesh_check.py "$work"
fi

if have blender blender && have_numpy; then
  echo "--- Blender"
  (cd "$work" && blender -b --factory-startup --python-exit-code 1 \
     --python "$root/tests/clients/blender_check.py" -- "$work" "$work/markers.png" >"$work/blender.log" 2>&1) ||
    { cat "$work/blender.log"; echo "Blender's checks failed"; exit 1; }
  grep -E '^(FAIL|markers|[a-z-]+(-[0-9]+)?\.(glb|stl|ply|obj):)' "$work/blender.log"
fi

if have assimp assimp-utils; then
  echo "--- assimp info"
  /usr/bin/python3 tests/clients/assimp_check.py "$work/models.json" "${glb[@]}" "${meshes[@]}"
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "clients missing: ${missing[*]}"
  if [ "${CI:-}" = true ]; then exit 1; fi
  echo "(skipped here; CI=true makes them fail the step)"
fi
echo "--- the clients took $((SECONDS - start)) s"
