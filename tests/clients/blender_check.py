# Imports every .glb that zarnic-export wrote into Blender and checks what
# Blender made of it against the model's description (models.json from
# client_models), then each whole model's .stl, .ply and .obj: the triangles
# and each colour's area where the transforms place them. Last it renders the
# marker model with Cycles and finds its colours where they belong. One
# Blender for all files:
#     blender -b --factory-startup --python-exit-code 1 --python blender_check.py -- FOLDER RENDER.png
# FOLDER holds models.json, NAME.glb (the whole model), NAME-SECTION.glb,
# and NAME.stl, NAME.ply and NAME.obj with NAME.mtl.
import json
import math
import os
import sys

import numpy

# Debian's numpy has dropped the alias that Blender's glTF importer uses.
numpy.bool = bool

import bmesh  # noqa: E402
import bpy  # noqa: E402
import mathutils  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_facts import areas_match, exposed_faces, glb_triangles, model_facts, placement  # noqa: E402

folder, render_path = sys.argv[sys.argv.index("--") + 1:][:2]
models = json.load(open(os.path.join(folder, "models.json")))
problems = []


def fail(text):
    problems.append(text)
    print("FAIL " + text)


def cell_at(point, origin, step):
    # Blender's axes are glTF's X, -Z, Y; the file's are the section's x, z, y:
    # the section's (x, y, z) is Blender's (x, -y, z).
    section_point = (point[0], -point[1], point[2])
    return tuple(math.floor((p - o) / s) for p, o, s in zip(section_point, origin, step))


def check_palette_texture(name, material, palette):
    links = [link for link in material.node_tree.links
             if link.to_node.type == "BSDF_PRINCIPLED" and link.to_socket.name == "Base Color"]
    if len(links) != 1 or links[0].from_node.type != "TEX_IMAGE":
        return fail(f"{name}: Base Color of {material.name} is not fed by an Image Texture")
    node = links[0].from_node
    if node.interpolation != "Closest":
        fail(f"{name}: the palette texture is sampled {node.interpolation}, not Closest")
    image = node.image
    if tuple(image.size) != (256, 1):
        return fail(f"{name}: the texture is {tuple(image.size)} pixels, not 256 x 1")
    pixels = numpy.array(image.pixels[:]).reshape(256, 4)
    expected = numpy.array(palette, dtype=float).reshape(256, 3) / 255.0
    if numpy.abs(pixels[:, :3] - expected).max() > 0.5 / 255 or pixels[:, 3].min() < 1:
        fail(f"{name}: the texture's pixels are not the palette")


def face_areas(section):
    """The area of each colour's faces, by palette entry, in the section's own axes."""
    areas = {}
    for entry, _, area in exposed_faces(section):
        areas[entry] = areas.get(entry, 0.0) + area
    return areas


def check_place(name, mesh_object, section):
    """The object's place is the section's transform: Blender's axes are the section's
    with y turned round, so the matrix's entries that mix y with another axis change
    sign, and so does the offset along y."""
    t = [float(v) for v in section["transform"]]
    flip = (1, -1, 1)
    expected = mathutils.Matrix([[flip[i] * flip[j] * t[4 * i + j] for j in range(3)] + [flip[i] * t[4 * i + 3]]
                                 for i in range(3)] + [[0, 0, 0, 1]])
    world = mesh_object.matrix_world
    if max(abs(world[i][j] - expected[i][j]) for i in range(4) for j in range(4)) > 1e-5:
        fail(f"{name}: object {mesh_object.name} is placed by {[list(row) for row in world]}, not by "
             f"{[list(row) for row in expected]}")


def check_faces(name, mesh_object, section):
    """Every triangle lies on the side of a filled cell of its colour that faces an empty one,
    in the object's own space, and each colour's triangles cover its faces' area."""
    mesh = mesh_object.data
    mesh.calc_loop_triangles()
    origin, step = placement(section)
    colour_of = {tuple(cell[:3]): cell[3] for cell in section["cells"]}
    uv = mesh.uv_layers.active.data
    epsilon = 0.25 * min(step)
    wrong = 0
    areas = {}
    for triangle in mesh.loop_triangles:
        centre = triangle.center
        normal = triangle.normal.normalized()
        inside = cell_at(centre - epsilon * normal, origin, step)
        outside = cell_at(centre + epsilon * normal, origin, step)
        # Every corner at the centre of its colour's texel, so that no
        # sampling can reach a neighbour.
        texels = [uv[loop].uv[0] * 256 for loop in triangle.loops] + [uv[loop].uv[1] for loop in triangle.loops]
        entry = math.floor(texels[0])
        areas[entry] = areas.get(entry, 0.0) + triangle.area
        centred = all(abs(t - entry - 0.5) < 1e-3 for t in texels[:3]) and all(abs(v - 0.5) < 1e-3 for v in texels[3:])
        if not centred or colour_of.get(inside) != entry or outside in colour_of:
            wrong += 1
            if wrong <= 3:
                fail(f"{name}: a triangle at {tuple(round(c, 3) for c in centre)} of texture coordinates "
                     f"{[round(t, 3) for t in texels]} is no face of cell {inside} (colour {colour_of.get(inside)}) "
                     f"onto {outside}")
    if wrong > 3:
        fail(f"{name}: {wrong} triangles in all lie on no face of their colour")
    expected = face_areas(section)
    if not areas_match(areas, expected):
        fail(f"{name}: the colours' areas are {areas}, not {expected}")


def open_edges(mesh_object, distance):
    """Edges used by an odd number of faces once Blender merges vertices by distance, as
    its "Merge by Distance" does: a side that passes another face's corner leaves one.
    Cells that touch along an edge alone give four faces there, which is closed too."""
    mesh = bmesh.new()
    mesh.from_mesh(mesh_object.data)
    bmesh.ops.remove_doubles(mesh, verts=mesh.verts, dist=distance)
    odd = sum(1 for edge in mesh.edges if len(edge.link_faces) % 2)
    mesh.free()
    return odd


def empty_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def check_file(model, path, sections):
    name = os.path.basename(path)
    empty_scene()
    bpy.ops.import_scene.gltf(filepath=path)
    in_file = glb_triangles(path)
    found = {}
    for obj in bpy.data.objects:
        if "section" not in obj:
            fail(f"{name}: object {obj.name} has no section number")
            continue
        number = obj["section"]
        found[number] = 0
        if obj.type == "MESH":
            found[number] = len(obj.data.polygons)
            if any(len(p.vertices) != 3 for p in obj.data.polygons):
                fail(f"{name}: section {number} has faces that are not triangles")
            if len(obj.data.materials) != 1:
                fail(f"{name}: section {number} has {len(obj.data.materials)} materials")
            for material in obj.data.materials:
                check_palette_texture(name, material, model["palette"])
            check_faces(name, obj, model["sections"][number - 1])
            odd = open_edges(obj, 1e-4 * min(placement(model["sections"][number - 1])[1]))
            if odd:
                fail(f"{name}: section {number} has {odd} open edges after merging by distance")
        check_place(name, obj, model["sections"][number - 1])
    expected = {number: model["sections"][number - 1]["triangles"] for number in sections}
    for number in sections:
        blender, accessors, by_hand = found.get(number), in_file.get(number), expected[number]
        if blender is None:
            fail(f"{name}: no object for section {number}")
        elif blender != accessors or (by_hand >= 0 and blender != by_hand):
            fail(f"{name}: section {number} has {blender} triangles in Blender, {accessors} in the file, "
                 f"{by_hand} by hand")
    if set(found) != set(sections):
        fail(f"{name}: sections {sorted(found)} where {sections} were expected")
    print(f"{name}: triangles by section {found} (by hand {expected})")


def triangle_area(points):
    return ((points[1] - points[0]).cross(points[2] - points[0])).length / 2


def object_name(section_name):
    """A section's name as the OBJ file writes it: bytes that are not printable ASCII,
    and spaces, as _."""
    return "".join(c if "!" <= c <= "~" else "_" for c in section_name)


def polygon_colour(kind, obj, polygon):
    """The red, green and blue of a polygon: PLY's from its corners' colours (all alike),
    OBJ's from its material's diffuse colour; STL has none."""
    if kind == "ply":
        layer = obj.data.vertex_colors.active
        if layer is None:
            return "no colours"
        colours = {tuple(round(255 * c) for c in layer.data[loop].color[:3]) for loop in polygon.loop_indices}
        return colours.pop() if len(colours) == 1 else "corners of different colours"
    if kind == "obj":
        material = obj.material_slots[polygon.material_index].material
        nodes = [n for n in material.node_tree.nodes if n.type == "BSDF_PRINCIPLED"] if material.node_tree else []
        colour = nodes[0].inputs["Base Color"].default_value if nodes else material.diffuse_color
        return tuple(round(255 * c) for c in colour[:3])
    return "all"


def check_mesh_file(model, kind):
    """A whole model's .stl, .ply or .obj: as many triangles as the model's sections
    have, and each colour covering its faces' area in the space the transforms give."""
    name = f"{model['name']}.{kind}"
    path = os.path.join(folder, name)
    empty_scene()
    if kind == "stl":
        bpy.ops.import_mesh.stl(filepath=path)
    elif kind == "ply":
        bpy.ops.import_mesh.ply(filepath=path)
    else:
        bpy.ops.wm.obj_import(filepath=path)
    facts = model_facts(model, folder)
    expected = facts["areas"]
    if kind == "stl":
        expected = {"all": sum(expected.values())}
    triangles, areas, names = 0, {}, set()
    for obj in bpy.data.objects:
        if obj.type != "MESH":
            continue
        names.add(obj.name)
        odd = open_edges(obj, 1e-5)
        if odd:
            fail(f"{name}: object {obj.name} has {odd} open edges after merging by distance")
        for polygon in obj.data.polygons:
            if len(polygon.vertices) != 3:
                fail(f"{name}: a face of {len(polygon.vertices)} corners")
            triangles += 1
            points = [obj.matrix_world @ obj.data.vertices[v].co for v in polygon.vertices]
            colour = polygon_colour(kind, obj, polygon)
            areas[colour] = areas.get(colour, 0.0) + triangle_area(points)
    if triangles != facts["triangles"]:
        fail(f"{name}: {triangles} triangles in Blender where the sections have {facts['triangles']}")
    if not areas_match(areas, expected):
        fail(f"{name}: the colours' areas are {areas}, not {expected}")
    if kind == "obj":
        sections = {object_name(section["name"]) for section in model["sections"] if section["cells"]}
        if names != sections:
            fail(f"{name}: objects {sorted(names)} where the sections with cells are {sorted(sections)}")
    print(f"{name}: {triangles} triangles, {len(areas)} colours of the right areas")


# The marker model: its cells' centres in Blender, worked out from its bounds
# (0, 0, 0) to (5, 4, 3), one unit per cell.
markers = {"white": (0.5, -0.5, 0.5), "red": (4.5, -0.5, 0.5), "green": (0.5, -3.5, 0.5), "blue": (0.5, -0.5, 2.5)}
marker_entries = {"white": 1, "red": 2, "green": 3, "blue": 4}


def check_marker_centres(mesh_object):
    mesh = mesh_object.data
    mesh.calc_loop_triangles()
    uv = mesh.uv_layers.active.data
    for colour, centre in markers.items():
        points = [mesh_object.matrix_world @ t.center for t in mesh.loop_triangles
                  if math.floor(sum(uv[loop].uv[0] for loop in t.loops) / 3 * 256) == marker_entries[colour]]
        if len(points) != 12:
            fail(f"markers.glb: {len(points)} triangles of {colour} where 12 were expected")
            continue
        mean = sum(points, mathutils.Vector()) / len(points)
        if (mean - mathutils.Vector(centre)).length > 1e-4:
            fail(f"markers.glb: the {colour} cell is centred at {tuple(mean)}, not {centre}")


def classify(pixel):
    r, g, b, a = pixel
    if a < 0.5:
        return None
    if r > 0.8 and g > 0.8 and b > 0.8:
        return "white"
    for colour, (main, others) in {"red": (r, (g, b)), "green": (g, (r, b)), "blue": (b, (r, g))}.items():
        if main > 0.3 and all(main > 3 * other + 0.05 for other in others):
            return colour
    return None


def render_markers():
    """Cycles on the CPU, 64 x 64, from the side the -b picture looks from: above, where the
    section's x runs right and down and its y left and down (Blender's (1, -1, 1) direction)."""
    empty_scene()
    bpy.ops.import_scene.gltf(filepath=os.path.join(folder, "markers.glb"))
    mesh_object = next(obj for obj in bpy.data.objects if obj.type == "MESH")
    check_marker_centres(mesh_object)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 8
    scene.cycles.use_denoising = False
    scene.render.resolution_x = scene.render.resolution_y = 64
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True
    scene.view_settings.view_transform = "Standard"
    # An even white sky lights every side alike, so each face shows nearly its own colour.
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (1, 1, 1, 1)
    scene.world = world
    centre = mathutils.Vector((2.5, -2, 1.5))
    camera_data = bpy.data.cameras.new("camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = 8
    camera = bpy.data.objects.new("camera", camera_data)
    scene.collection.objects.link(camera)
    direction = mathutils.Vector((1, -1, 1)).normalized()
    camera.location = centre + 20 * direction
    camera.rotation_euler = (-direction).to_track_quat("-Z", "Y").to_euler()
    scene.camera = camera
    scene.render.filepath = render_path
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGBA"
    bpy.ops.render.render(write_still=True)

    image = bpy.data.images.load(render_path)
    pixels = numpy.array(image.pixels[:]).reshape(64, 64, 4)  # rows from the bottom up
    where = {}
    for row in range(64):
        for column in range(64):
            colour = classify(pixels[row, column])
            if colour:
                where.setdefault(colour, []).append((column, row))
    centres = {colour: tuple(numpy.mean(points, axis=0)) for colour, points in where.items() if len(points) >= 4}
    print("markers in the render (column, row from the bottom):",
          {colour: (round(c), round(r)) for colour, (c, r) in centres.items()})
    if set(centres) != set(markers):
        return fail(f"render: found {sorted(centres)} of the four marker colours")
    white = centres["white"]
    if not centres["red"][0] > white[0] + 2:
        fail("render: the x marker (red) is not right of the origin's (white)")
    if not centres["green"][0] < white[0] - 2:
        fail("render: the y marker (green) is not left of the origin's (white)")
    if not centres["blue"][1] > white[1] + 2:
        fail("render: the z marker (blue) is not above the origin's (white)")


for model in models:
    count = len(model["sections"])
    check_file(model, os.path.join(folder, model["name"] + ".glb"), list(range(1, count + 1)))
    for number in range(1, count + 1):
        check_file(model, os.path.join(folder, f"{model['name']}-{number}.glb"), [number])
    for kind in ("stl", "ply", "obj"):
        check_mesh_file(model, kind)
render_markers()
if problems:
    print(f"{len(problems)} problems")
    sys.exit(1)
