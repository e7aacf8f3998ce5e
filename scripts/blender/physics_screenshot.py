# Run by scripts/blender-screenshot in Blender's window (under Xvfb): the add-on's zip installed, then
#   component PICTURE: the README's component built from nothing as a modder builds it (a mesh with a
#       rigid body and a lower-poly proxy set in the GMF Physics panel, a second part connected by a
#       hinge, an attachment point), the housing selected, the Physics tab showing;
#   hinge MODEL PICTURE: a component imported, its hinge's empty selected, the Physics tab showing
#       the hinge constraint between its two bodies.
#   blender --factory-startup --python physics_screenshot.py -- ZIP MODE [MODEL] PICTURE
import math
import os
import sys

import bpy
import mathutils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_shot  # noqa: E402 (beside this script)

args = sys.argv[sys.argv.index("--") + 1:]
zip_file, mode, picture = args[0], args[1], args[-1]
window_shot.start(zip_file)


def build_component():
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.1, depth=0.2, location=(0, 0, 0))
    housing = bpy.context.active_object
    housing.name = "housing"
    bpy.ops.rigidbody.object_add(type='ACTIVE')
    housing.rigid_body.mass = 12
    bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.1, depth=0.2, location=(0.4, 0, 0))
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
    for o in bpy.context.scene.objects:
        if o.rigid_body_constraint is not None:
            o.empty_display_size = 0.12
    bpy.ops.object.empty_add(type='ARROWS', radius=0.08, location=(0, 0, -0.1))
    point = bpy.context.active_object
    point.name = "Point01"
    point["type"] = "attach"
    return housing


def choose(obj):
    bpy.ops.object.select_all(action='DESELECT')
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)


def frame():
    if mode == "component":
        chosen = build_component()
    else:
        bpy.ops.import_scene.gmf(filepath=args[2])
        chosen = next(o for o in bpy.context.scene.objects if o.rigid_body_constraint is not None and
                      o.rigid_body_constraint.type == 'HINGE')
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == 'VIEW_3D':
                space = area.spaces.active
                space.shading.type = 'SOLID'
                space.overlay.show_floor = False
                view = space.region_3d
                view.view_rotation = mathutils.Euler((math.radians(64), 0, math.radians(30))).to_quaternion()
                region = next(r for r in area.regions if r.type == 'WINDOW')
                for o in bpy.context.view_layer.objects:
                    o.select_set(o.type == 'MESH' and o.visible_get())
                with bpy.context.temp_override(window=window, area=area, region=region):
                    bpy.ops.view3d.view_selected()
    choose(chosen)
    return None


def physics_tab():
    # Only once the editor has redrawn with the chosen object does it offer the object's tabs.
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == 'PROPERTIES':
                area.spaces.active.context = 'PHYSICS'
    return None


def scroll():
    # The GMF Physics panel is below Blender's own: the editor scrolled down to it.
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == 'PROPERTIES':
                region = next(r for r in area.regions if r.type == 'WINDOW')
                with bpy.context.temp_override(window=window, area=area, region=region):
                    for _ in range(12):
                        bpy.ops.view2d.scroll_down()
    window = bpy.context.window_manager.windows[0]
    window.cursor_warp(window.width - 40, 10)  # the pointer off the model
    return None


def shoot():
    window_shot.save_window(picture)
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(frame, first_interval=2)
bpy.app.timers.register(physics_tab, first_interval=5)
bpy.app.timers.register(scroll, first_interval=8)
bpy.app.timers.register(shoot, first_interval=float(os.environ.get("GMFKIT_SHOT_DELAY", "25")))
