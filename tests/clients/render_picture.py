# The README's picture of an export opened in Blender: the .glb imported as
# it is and rendered with the Workbench engine, which shows each face in its
# texture's colour under Blender's studio light, from the side the -b picture
# looks from.
#     blender -b --factory-startup --python-exit-code 1 --python render_picture.py -- MODEL.glb PICTURE.png
import sys

import numpy

# Debian's numpy has dropped the alias that Blender's glTF importer uses.
numpy.bool = bool

import bpy  # noqa: E402
import mathutils  # noqa: E402

model, picture = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=model)
scene = bpy.context.scene

# From above, where the section's x runs right and down and its y left and
# down: Blender's (1, -1, 1) direction, its y being the section's -y. The
# view is fitted to the corners of every mesh.
camera_data = bpy.data.cameras.new("camera")
camera_data.type = "ORTHO"
camera = bpy.data.objects.new("camera", camera_data)
scene.collection.objects.link(camera)
direction = mathutils.Vector((1, -1, 0.9)).normalized()
camera.rotation_euler = (-direction).to_track_quat("-Z", "Y").to_euler()
corners = [obj.matrix_world @ mathutils.Vector(corner)
           for obj in scene.objects if obj.type == "MESH" for corner in obj.bound_box]
scene.render.resolution_x = 400
scene.render.resolution_y = 260
scene.render.resolution_percentage = 100
# The corners in the camera's axes: x right, y up.
turn = camera.rotation_euler.to_matrix()
seen = [turn.transposed() @ corner for corner in corners]
left, right = min(p.x for p in seen), max(p.x for p in seen)
bottom, top = min(p.y for p in seen), max(p.y for p in seen)
aspect = scene.render.resolution_x / scene.render.resolution_y
camera_data.ortho_scale = 1.08 * max(right - left, (top - bottom) * aspect)
middle = turn @ mathutils.Vector(((left + right) / 2, (bottom + top) / 2, 0))
camera.location = middle + 100 * direction
camera_data.clip_end = 1000
scene.camera = camera

scene.render.engine = "BLENDER_WORKBENCH"
shading = scene.display.shading
shading.light = "STUDIO"
shading.color_type = "TEXTURE"
shading.show_shadows = True
shading.show_cavity = False
scene.display.render_aa = "8"
scene.render.film_transparent = False
world = bpy.data.worlds.new("backdrop")
scene.world = world
world.color = (0.85, 0.86, 0.88)
scene.view_settings.view_transform = "Standard"
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.compression = 100
scene.render.filepath = picture
bpy.ops.render.render(write_still=True)
