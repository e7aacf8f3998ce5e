# A modder's edit of the box arena, made headless for the picture of it back in the window: the
# floor's rim recoloured red and a column of the outer wall moved in, towards the middle, in the glTF
# that gmfkit exported, saved with the export options that keep the most. Usage:
#   blender -b --factory-startup --python back-into-the-game.py -- boxarena.glb boxarena.gltf
import sys

import numpy
numpy.bool = bool  # Debian 12's importer still names numpy.bool, which numpy 1.24 removed
import bpy

glb, gltf = sys.argv[sys.argv.index('--') + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb, import_shading='NORMALS', merge_vertices=False)

rim = bpy.data.materials['17 - Default']  # the floor perimeter's, dark grey
bsdf = next(n for n in rim.node_tree.nodes if n.type == 'BSDF_PRINCIPLED')
bsdf.inputs['Base Color'].default_value = (1.0, 0.0, 0.0, 1.0)  # red
bpy.data.objects['Box05'].location.y += 7.0  # the wall's front column, 7 units in

bpy.ops.export_scene.gltf(filepath=gltf, export_format='GLTF_SEPARATE', export_extras=True,
                          export_attributes=True, export_cameras=True, export_lights=True,
                          export_yup=True)
