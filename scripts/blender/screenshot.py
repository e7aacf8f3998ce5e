# Run by scripts/blender-screenshot in Blender's window (under Xvfb): installs the add-on's zip (as an
# extension in Blender 4.2 and later), imports an arena through File > Import > Robot Arena 2, and
# saves a screenshot of the whole window.
#   blender --factory-startup --python screenshot.py -- ZIP MODEL PICTURE
import math
import os
import sys

import bpy
import mathutils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_shot  # noqa: E402 (beside this script)

zip_file, model, picture = sys.argv[sys.argv.index("--") + 1:]
window_shot.start(zip_file)
bpy.ops.import_scene.gmf(filepath=model)


def areas(kind):
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == kind:
                yield window, area


def frame():
    for window, area in areas('VIEW_3D'):
        space = area.spaces.active
        space.shading.type = 'MATERIAL'
        space.overlay.show_floor = False
        region = next(r for r in area.regions if r.type == 'WINDOW')
        view = space.region_3d
        view.view_rotation = mathutils.Euler((math.radians(58), 0, math.radians(-32))).to_quaternion()
        with bpy.context.temp_override(window=window, area=area, region=region):
            bpy.ops.view3d.view_all()
            bpy.ops.object.select_all(action='DESELECT')  # through an operator: the outliner follows
    # An attachment point selected: its user data shows among the object's custom properties.
    points = [o for o in bpy.data.objects if o.type == 'EMPTY' and o.empty_display_type == 'ARROWS']
    if points:
        bpy.context.view_layer.objects.active = points[0]
        points[0].select_set(True)
    return None


def tidy():
    # The outliner from its top (the physics-only collection in sight), whatever the selection scrolled
    # it to; the pointer off the model.
    for window, area in areas('OUTLINER'):
        region = next(r for r in area.regions if r.type == 'WINDOW')
        with bpy.context.temp_override(window=window, area=area, region=region):
            for _ in range(3):
                bpy.ops.outliner.scroll_page(up=True)
    window = bpy.context.window_manager.windows[0]
    window.cursor_warp(window.width - 40, 10)
    return None


def shoot():
    window_shot.save_window(picture)
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(frame, first_interval=2)
bpy.app.timers.register(tidy, first_interval=float(os.environ.get("GMFKIT_SHOT_DELAY", "20")) - 5)
bpy.app.timers.register(shoot, first_interval=float(os.environ.get("GMFKIT_SHOT_DELAY", "20")))
