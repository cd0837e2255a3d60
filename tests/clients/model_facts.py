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


def _matrix(section):
    t = [float(v) for v in section["transform"]]
    return [[t[4 * i + j] for j in range(3)] for i in range(3)]


def _cofactors(m):
    """The cofactor matrix: a face of normal n and area a goes, under m, to one of
    area a * |cof(m) n|."""
    c = [[0.0] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            rows = [r for r in range(3) if r != i]
            cols = [k for k in range(3) if k != j]
            minor = m[rows[0]][cols[0]] * m[rows[1]][cols[1]] - m[rows[0]][cols[1]] * m[rows[1]][cols[0]]
            c[i][j] = (-1) ** (i + j) * minor
    return c


def exposed_faces(section):
    """Each side of a filled cell that faces an empty one, as its cell's palette entry, the
    axis the side faces along, and its area in the section's own axes, a step by a step."""
    _, step = placement(section)
    colour_of = {tuple(cell[:3]): cell[3] for cell in section["cells"]}
    for (x, y, z), entry in colour_of.items():
        for axis in range(3):
            others = [step[k] for k in range(3) if k != axis]
            for sign in (-1, 1):
                neighbour = [x, y, z]
                neighbour[axis] += sign
                if tuple(neighbour) not in colour_of:
                    yield entry, axis, others[0] * others[1]


def placed_face_areas(section, palette):
    """The area of each colour's faces where the section's bounds and transform place
    them (every client model's matrix is a rotation and scale), by the colour's red,
    green and blue."""
    cof = _cofactors(_matrix(section))
    factors = [math.sqrt(sum(cof[i][axis] ** 2 for i in range(3))) for axis in range(3)]
    areas = {}
    for entry, axis, area in exposed_faces(section):
        rgb = tuple(palette[3 * entry:3 * entry + 3])
        areas[rgb] = areas.get(rgb, 0.0) + area * factors[axis]
    return areas


def placed_volume(section):
    """The volume of the section's cells where its bounds and transform place them."""
    _, step = placement(section)
    m = _matrix(section)
    det = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    return len(section["cells"]) * step[0] * step[1] * step[2] * abs(det)


def model_facts(model, folder):
    """What every file of a whole model holds, from its description and, where nobody
    worked the triangles out by hand, its .glb file's accessors: its triangles, each
    colour's area, the cells' volume and the box around them in glTF's axes."""
    in_file = glb_triangles(f"{folder}/{model['name']}.glb")
    triangles = 0
    for number, section in enumerate(model["sections"], 1):
        triangles += section["triangles"] if section["triangles"] >= 0 else in_file.get(number, 0)
    areas = {}
    for section in model["sections"]:
        for rgb, area in placed_face_areas(section, model["palette"]).items():
            areas[rgb] = areas.get(rgb, 0.0) + area
    extents = [e for e in (glb_extent(section) for section in model["sections"]) if e]
    low = [min(e[0][axis] for e in extents) for axis in range(3)]
    high = [max(e[1][axis] for e in extents) for axis in range(3)]
    return {"triangles": triangles, "areas": areas, "volume": sum(placed_volume(s) for s in model["sections"]),
            "low": low, "high": high}


def areas_match(got, expected):
    """Whether two tables of areas by colour agree, to single precision."""
    return set(got) == set(expected) and all(
        abs(got[c] - expected[c]) <= 1e-4 * max(1.0, expected[c]) for c in expected)
