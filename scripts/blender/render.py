# Renders a .glb with Blender's Cycles (on the CPU, headless), from above at an angle, framing every
# mesh that is not physics-only. A material with a light map (glTF's occlusion texture on the second
# texture coordinates, as gmfkit exports the game's) shows its bitmap times the light map, as the
# game draws it; the others are lit by a sun and the sky.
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


def gmf(o):
    g = o.get('gmf')
    return g if g is not None and hasattr(g, 'get') else {}


# Collision proxies are marked in the export's extras: the game never draws them.
for o in scene.objects:
    if gmf(o).get('proxy') == '1':
        o.hide_render = True
meshes = [o for o in scene.objects if o.type == 'MESH' and not o.hide_render]


def lit_by_light_map(mat):
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    bsdf = next((n for n in nodes if n.type == 'BSDF_PRINCIPLED'), None)
    output = next((n for n in nodes if n.type == 'OUTPUT_MATERIAL'), None)
    occlusion = None
    for n in nodes:
        if n.type == 'GROUP' and 'Occlusion' in n.inputs and n.inputs['Occlusion'].is_linked:
            occlusion = n.inputs['Occlusion'].links[0].from_socket
    if bsdf is None or output is None:
        return
    surface = bsdf.outputs['BSDF']
    if occlusion is not None:
        base = bsdf.inputs['Base Color']
        multiply = nodes.new('ShaderNodeMixRGB')
        multiply.blend_type = 'MULTIPLY'
        multiply.inputs['Fac'].default_value = 1
        if base.is_linked:
            links.new(base.links[0].from_socket, multiply.inputs['Color1'])
        else:
            multiply.inputs['Color1'].default_value = base.default_value
        links.new(occlusion, multiply.inputs['Color2'])
        emission = nodes.new('ShaderNodeEmission')
        links.new(multiply.outputs['Color'], emission.inputs['Color'])
        surface = emission.outputs['Emission']
        alpha = bsdf.inputs['Alpha']
        if alpha.is_linked or alpha.default_value < 1:
            # See-through where the bitmap or the material is, as the BSDF was.
            seen = nodes.new('ShaderNodeMixShader')
            clear = nodes.new('ShaderNodeBsdfTransparent')
            if alpha.is_linked:
                links.new(alpha.links[0].from_socket, seen.inputs['Fac'])
            else:
                seen.inputs['Fac'].default_value = alpha.default_value
            links.new(clear.outputs['BSDF'], seen.inputs[1])
            links.new(surface, seen.inputs[2])
            surface = seen.outputs['Shader']
    if mat.use_backface_culling:
        # Cycles draws backs: walls seen from outside are their backs, so see through them.
        geometry = nodes.new('ShaderNodeNewGeometry')
        clear = nodes.new('ShaderNodeBsdfTransparent')
        mix = nodes.new('ShaderNodeMixShader')
        links.new(geometry.outputs['Backfacing'], mix.inputs['Fac'])
        links.new(surface, mix.inputs[1])
        links.new(clear.outputs['BSDF'], mix.inputs[2])
        surface = mix.outputs['Shader']
    links.new(surface, output.inputs['Surface'])


for mat in bpy.data.materials:
    if mat.use_nodes:
        lit_by_light_map(mat)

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
# The model's own lights are the game's, in its units: a sun and the sky light the picture instead.
for o in scene.objects:
    if o.type == 'LIGHT':
        o.hide_render = True
sun = bpy.data.objects.new('sun', bpy.data.lights.new('sun', 'SUN'))
sun.data.energy = 3
sun.rotation_euler = (math.radians(40), math.radians(15), math.radians(30))
scene.collection.objects.link(sun)
scene.world = bpy.data.worlds.new('w')
scene.world.use_nodes = True
scene.world.node_tree.nodes['Background'].inputs['Color'].default_value = (0.45, 0.47, 0.5, 1)
scene.render.engine = 'CYCLES'
scene.cycles.device = 'CPU'
scene.cycles.samples = 128
scene.cycles.use_denoising = False
scene.cycles.max_bounces = 4
scene.render.threads_mode = 'FIXED'
scene.render.threads = 4
scene.view_settings.view_transform = 'Standard'
scene.render.resolution_x = width
scene.render.resolution_y = height
scene.render.resolution_percentage = 100
scene.render.film_transparent = False
scene.render.image_settings.file_format = 'PNG'
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
print('RENDERED', out, len(meshes), 'meshes')
