# What the pictures of Blender's window (scripts/blender-screenshot) share: Blender made ready with the
# add-on's zip installed and an empty scene, and the whole window saved as the picture.
import os

import bpy

from xvfb_screen import screen_from_xvfb


def start(zip_file):
    """The add-on installed from ZIP_FILE (as an extension in Blender 4.2 and later, as Get Extensions >
    Install from Disk does) and enabled, the start-up file's cube, camera and light removed."""
    bpy.context.preferences.view.show_splash = False
    if bpy.app.version >= (4, 2, 0):
        bpy.ops.extensions.package_install_files(filepath=zip_file, repo="user_default", enable_on_install=True)
    else:
        bpy.ops.preferences.addon_install(filepath=zip_file)
        bpy.ops.preferences.addon_enable(module="io_scene_gmf")
    for o in list(bpy.data.objects):
        bpy.data.objects.remove(o)


def save_window(picture):
    """The whole window as PICTURE. Blender 4 and later read back a black window from Mesa's software
    OpenGL under Xvfb: there (GMFKIT_XVFB_FBDIR set), the picture is what the X server shows."""
    folder = os.environ.get("GMFKIT_XVFB_FBDIR")
    if folder:
        screen_from_xvfb(folder, picture)
    else:
        window = bpy.context.window_manager.windows[0]
        with bpy.context.temp_override(window=window, area=window.screen.areas[0]):
            bpy.ops.screen.screenshot(filepath=picture)
    print("screenshot:", picture, os.path.getsize(picture))
