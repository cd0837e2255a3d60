# Reads every file named on the command line with `assimp info` and compares
# what it counts with the model's description (models.json from
# client_models). A .glb: one mesh for each section with cells, the
# triangles the file's accessors count and those worked out by hand, the one
# embedded palette texture, and the box around the cells. A whole model's
# .stl, .ply or .obj: the triangles and the box, in the file's own axes.
#     python3 assimp_check.py MODELS.JSON FILE...   (NAME.glb, NAME-SECTION.glb, NAME.stl, NAME.ply, NAME.obj)
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_facts import glb_extent, glb_triangles, model_facts  # noqa: E402

models = {model["name"]: model for model in json.load(open(sys.argv[1]))}
problems = []


def info(path):
    run = subprocess.run(["assimp", "info", path], capture_output=True, text=True)
    if run.returncode != 0:
        return None, [line for line in (run.stdout + run.stderr).splitlines() if "ERROR" in line][:1]
    text = run.stdout
    counts = {key: int(value) for key, value in re.findall(r"^(Meshes|Faces|Textures \(embed\.\)):\s+(\d+)$", text, re.M)}
    points = {key: [float(v) for v in value.split()]
              for key, value in re.findall(r"^(Minimum|Maximum) point\s+\(([^)]*)\)$", text, re.M)}
    return counts, points


def check_mesh_file(path):
    name, kind = os.path.splitext(os.path.basename(path))
    facts = model_facts(models[name], os.path.dirname(os.path.abspath(path)))
    counts, points = info(path)
    if counts is None:
        problems.append(f"{os.path.basename(path)}: assimp cannot read it: {' '.join(points)}")
        return
    said = f"{os.path.basename(path)}: {counts.get('Meshes')} meshes, {counts.get('Faces')} faces"
    print(said)
    if counts.get("Faces") != facts["triangles"]:
        problems.append(f"{said}; the sections have {facts['triangles']} triangles")
    # glTF's axes are the section's x, z, y; OBJ keeps them, STL and PLY
    # have the section's (x, -y, z).
    low, high = facts["low"], facts["high"]
    if kind != ".obj":
        low, high = [low[0], -high[2], low[1]], [high[0], -low[2], high[1]]
    got_low, got_high = points.get("Minimum"), points.get("Maximum")
    if not got_low or not got_high or any(abs(a - b) > 1e-5 for a, b in zip(low + high, got_low + got_high)):
        problems.append(f"{said}; the cells span {low} to {high}, assimp says {got_low} to {got_high}")


for path in sys.argv[2:]:
    if not path.endswith(".glb"):
        check_mesh_file(path)
        continue
    name = os.path.basename(path)[:-len(".glb")]
    model_name, _, number = name.rpartition("-") if name not in models else (name, "", "")
    model = models[model_name]
    numbers = [int(number)] if number else list(range(1, len(model["sections"]) + 1))
    sections = [model["sections"][n - 1] for n in numbers]
    counts, points = info(path)
    with_cells = [section for section in sections if section["cells"]]
    if counts is None:
        # assimp takes no scene without a mesh ("No materials remaining"),
        # valid as such a file is.
        print(f"{os.path.basename(path)}: refused by assimp: {' '.join(points)}")
        if with_cells:
            problems.append(f"{os.path.basename(path)}: assimp cannot read it")
        continue
    in_file = sum(glb_triangles(path).values())
    by_hand = [section["triangles"] for section in sections]
    said = f"{os.path.basename(path)}: {counts.get('Meshes')} meshes, {counts.get('Faces')} faces"
    print(said)
    if counts.get("Faces") != in_file or (min(by_hand) >= 0 and counts.get("Faces") != sum(by_hand)):
        problems.append(f"{said}; the file's accessors count {in_file} triangles, the hand {sum(by_hand)}")
    if counts.get("Meshes") != len(with_cells):
        problems.append(f"{said}; {len(with_cells)} sections have cells")
    if with_cells and counts.get("Textures (embed.)") != 1:
        problems.append(f"{said}; {counts.get('Textures (embed.)')} embedded textures, not the palette alone")
    extents = [glb_extent(section) for section in with_cells]
    if extents:
        low = [min(extent[0][axis] for extent in extents) for axis in range(3)]
        high = [max(extent[1][axis] for extent in extents) for axis in range(3)]
        got_low, got_high = points.get("Minimum"), points.get("Maximum")
        if not got_low or not got_high or any(abs(a - b) > 1e-5 for a, b in zip(low + high, got_low + got_high)):
            problems.append(f"{said}; the cells span {low} to {high}, assimp says {got_low} to {got_high}")

for problem in problems:
    print("FAIL " + problem)
sys.exit(1 if problems else 0)
