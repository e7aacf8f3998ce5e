# Renders a .glb with Blender's Workbench, from above at an angle, framing every mesh.
# blender -b --factory-startup --python render.py -- IN.glb OUT.png WIDTH HEIGHT YAW PITCH
import math
import sys

import numpy
numpy.bool = bool  # Debian 12's importer still names numpy.bool, which numpy 1.24 removed
import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index('--') + 1:]
glb, out, width, height, yaw, pitch = args[0], args[1], int(args[2]), int(args[3]), float(args[4]), float(args[5])
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb)
scene = bpy.context.scene
meshes = [o for o in scene.objects if o.type == 'MESH']
pts = [o.matrix_world @ Vector(c) for o in meshes for c in o.bound_box]
lo = Vector((min(p.x for p in pts), min(p.y for p in pts), min(p.z for p in pts)))
hi = Vector((max(p.x for p in pts), max(p.y for p in pts), max(p.z for p in pts)))
centre = (lo + hi) / 2
radius = (hi - lo).length / 2
cam_data = bpy.data.cameras.new('view')
cam_data.lens = 35
cam = bpy.data.objects.new('view', cam_data)
scene.collection.objects.link(cam)
d = Vector((math.cos(math.radians(pitch)) * math.sin(math.radians(yaw)), -math.cos(math.radians(pitch)) * math.cos(math.radians(yaw)), math.sin(math.radians(pitch))))
fov = 2 * math.atan(18 / 35)
cam.location = centre + d * (radius / math.sin(fov / 2)) * 0.9
cam.rotation_euler = (centre - cam.location).to_track_quat('-Z', 'Y').to_euler()
cam_data.clip_start = radius / 1000
cam_data.clip_end = radius * 10
scene.camera = cam
scene.render.engine = 'BLENDER_WORKBENCH'
shading = scene.display.shading
shading.light = 'STUDIO'
shading.color_type = 'TEXTURE'
shading.show_shadows = True
shading.show_cavity = True
shading.show_backface_culling = True  # walls seen from outside are their backs: see in
scene.display.render_aa = '8'
scene.render.resolution_x = width
scene.render.resolution_y = height
scene.render.resolution_percentage = 100
scene.render.film_transparent = False
scene.world = bpy.data.worlds.new('w')
scene.render.image_settings.file_format = 'PNG'
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
print('RENDERED', out, len(meshes), 'meshes')
