# Reads every whole model's .stl with admesh and compares what it finds with
# the model's description (models.json from client_models): every edge met
# by another facet, nothing it would fix, the triangles counted, and the
# volume of the cells where their bounds and transforms place them.
#     python3 admesh_check.py FOLDER     (reads FOLDER/models.json, FOLDER/NAME.stl)
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_facts import model_facts  # noqa: E402

folder = sys.argv[1]
problems = []
# What admesh would have to repair: each must be 0, in the original and in
# the final column where it has two.
repairs = ["Facets with 1 disconnected edge", "Facets with 2 disconnected edges", "Facets with 3 disconnected edges",
           "Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
           "Facets reversed", "Backwards edges", "Normals fixed"]

for model in json.load(open(os.path.join(folder, "models.json"))):
    name = model["name"] + ".stl"
    run = subprocess.run(["admesh", os.path.join(folder, name)], capture_output=True, text=True)
    if run.returncode != 0:
        problems.append(f"{name}: admesh failed: {run.stderr.strip()}")
        continue
    text = run.stdout
    facts = model_facts(model, folder)
    found = {}
    for label in repairs + ["Number of facets"]:
        match = re.search(r"^" + re.escape(label) + r"\s*:\s*(\d+)(?:\s+(\d+))?", text, re.M)
        if not match:
            problems.append(f"{name}: admesh says nothing of \"{label}\"")
            continue
        found[label] = [int(v) for v in match.groups() if v is not None]
    volume = re.search(r"Volume\s*:\s*(-?[0-9.]+)", text)
    for label in repairs:
        if any(found.get(label, [0])):
            problems.append(f"{name}: {label}: {found[label]}")
    if found.get("Number of facets", [None])[0] != facts["triangles"]:
        problems.append(f"{name}: {found.get('Number of facets')} facets where {facts['triangles']} were expected")
    if not volume or abs(float(volume.group(1)) - facts["volume"]) > 1e-4 * max(1.0, facts["volume"]):
        problems.append(f"{name}: volume {volume and volume.group(1)} where the cells take {facts['volume']}")
    print(f"{name}: {found.get('Number of facets', ['?'])[0]} facets, closed, nothing to fix, "
          f"volume {volume and volume.group(1)} (cells {facts['volume']:g})")

for problem in problems:
    print("FAIL " + problem)
sys.exit(1 if problems else 0)
