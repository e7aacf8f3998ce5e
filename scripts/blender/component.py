# Run by scripts/blender-screenshot in Blender's window (under Xvfb): installs the add-on's zip, builds
# the README's component from nothing as a modder would (a mesh with a rigid body and a lower-poly
# proxy, a second part on a hinge, an attachment point) and saves a screenshot of the whole window with
# the Physics tab showing the GMF Physics panel.
#   blender --factory-startup --python component.py -- ZIP PICTURE
import math
import os
import sys

import bpy
import mathutils

zip_file, picture = sys.argv[sys.argv.index("--") + 1:]
bpy.context.preferences.view.show_splash = False
bpy.ops.preferences.addon_install(filepath=zip_file)
bpy.ops.preferences.addon_enable(module="io_scene_gmf")
for o in list(bpy.data.objects):  # the start-up file's cube, camera and light
    bpy.data.objects.remove(o)


def build():
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.1, depth=0.2, location=(0, 0, 0))
    housing = bpy.context.active_object
    housing.name = "housing"
    bpy.ops.rigidbody.object_add(type='ACTIVE')
    housing.rigid_body.mass = 12
    bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.1, depth=0.2, location=(0.35, 0, 0))
    proxy = bpy.context.active_object
    proxy.name = "housing_collision"
    housing.gmf_physics.collision_proxy = proxy
    bpy.ops.mesh.primitive_cube_add(size=0.1, location=(0, 0, 0.15))
    axle = bpy.context.active_object
    axle.name = "axle"
    bpy.ops.rigidbody.object_add(type='ACTIVE')
    axle.rigid_body.mass = 3
    for o in bpy.context.view_layer.objects:
        o.select_set(o in (housing, axle))
    bpy.context.view_layer.objects.active = housing
    bpy.ops.rigidbody.connect(con_type='HINGE', pivot_type='SELECTED')
    bpy.ops.object.empty_add(type='ARROWS', radius=0.1, location=(0, 0, -0.1))
    bpy.context.active_object.name = "Point01"
    bpy.ops.object.select_all(action='DESELECT')
    bpy.context.view_layer.objects.active = housing
    housing.select_set(True)
    return housing


def frame():
    build()
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == 'PROPERTIES':
                area.spaces.active.context = 'PHYSICS'
            if area.type == 'VIEW_3D':
                space = area.spaces.active
                space.shading.type = 'SOLID'
                view = space.region_3d
                view.view_rotation = mathutils.Euler((math.radians(62), 0, math.radians(28))).to_quaternion()
                region = next(r for r in area.regions if r.type == 'WINDOW')
                with bpy.context.temp_override(window=window, area=area, region=region):
                    bpy.ops.view3d.view_all()
    return None


def shoot():
    window = bpy.context.window_manager.windows[0]
    with bpy.context.temp_override(window=window, area=window.screen.areas[0]):
        bpy.ops.screen.screenshot(filepath=picture)
    print("screenshot:", picture, os.path.getsize(picture))
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(frame, first_interval=2)
bpy.app.timers.register(shoot, first_interval=float(os.environ.get("GMFKIT_SHOT_DELAY", "12")))
