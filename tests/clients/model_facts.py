# What the clients' checks need to know of a model and of a .glb file, for
# blender_check.py (inside Blender's Python) and assimp_check.py: the
# triangles that a file's own accessors count, and where a section's cells
# lie, from its description in models.json.
import json
import math
import struct


def glb_triangles(path):
    """Triangles of each node's mesh as the file's accessors count them, by the section
    number in the node's extras (0 for a node without a mesh)."""
    with open(path, "rb") as file:
        data = file.read()
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != 0x4E4F534A:
        raise ValueError(path + ": the first chunk is not JSON")
    document = json.loads(data[20:20 + length])
    counts = {}
    for node in document.get("nodes", []):
        triangles = 0
        if "mesh" in node:
            for primitive in document["meshes"][node["mesh"]]["primitives"]:
                if primitive.get("mode", 4) != 4:
                    raise ValueError(path + ": a primitive is not triangles")
                triangles += document["accessors"][primitive["indices"]]["count"] // 3
        counts[node.get("extras", {}).get("section")] = triangles
    return counts


def placement(section):
    """Where plane 0 of each axis lies and the step between planes, in the section's own
    axes: from the bounds when they can place the section, else one unit per cell from
    the origin."""
    bounds = [(float(low), float(high)) for low, high in zip(section["minBounds"], section["maxBounds"])]
    steps = [(high - low) / size if size else 0.0 for (low, high), size in zip(bounds, section["size"])]
    usable = all(math.isfinite(low) and math.isfinite(high) for low, high in bounds) and all(
        step > 0 or size == 0 for step, size in zip(steps, section["size"]))
    if not usable:
        return [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]
    return [low for low, _ in bounds], [step if step > 0 else 1.0 for step in steps]


def glb_extent(section):
    """The corners of the box around a section's cells in glTF's axes, where the section's
    x, y and z are X, Z and Y, placed by its transform; None when it has no cells."""
    if not section["cells"]:
        return None
    origin, step = placement(section)
    low = [min(cell[axis] for cell in section["cells"]) for axis in range(3)]
    high = [max(cell[axis] for cell in section["cells"]) + 1 for axis in range(3)]
    low = [origin[axis] + low[axis] * step[axis] for axis in range(3)]
    high = [origin[axis] + high[axis] * step[axis] for axis in range(3)]
    # The box's corners moved by the section's transform (every client model's
    # matrix is a rotation and scale), then the box around them.
    t = [float(v) for v in section["transform"]]
    corners = [[(low, high)[(k >> axis) & 1][axis] for axis in range(3)] for k in range(8)]
    moved = [[sum(t[4 * i + j] * c[j] for j in range(3)) + t[4 * i + 3] for i in range(3)] for c in corners]
    low = [min(m[axis] for m in moved) for axis in range(3)]
    high = [max(m[axis] for m in moved) for axis in range(3)]
    return [low[0], low[2], low[1]], [high[0], high[2], high[1]]
