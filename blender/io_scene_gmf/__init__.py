# File > Import and File > Export for the game's models and arenas: gmfkit turns them into glTF and
# back, Blender's own glTF add-on reads and writes that, and this add-on arranges what a modder needs.
bl_info = {
    "name": "Robot Arena 2 (.gmf)",
    "author": "The gmfkit developers",
    "version": (0, 1, 0),
    "blender": (3, 4, 0),
    "location": "File > Import / Export > Robot Arena 2 (.gmf)",
    "description": "Import and export the game's models and arenas (binary or document), through gmfkit",
    "category": "Import-Export",
}

if "bpy" in locals():
    import importlib
    importlib.reload(runner)
    importlib.reload(arrange)
    importlib.reload(physics)
    importlib.reload(operators)
else:
    from . import runner, arrange, physics, operators

import bpy


class GmfkitPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    binary: bpy.props.StringProperty(
        name="gmfkit",
        description="A gmfkit command line to run instead of the one this add-on carries",
        subtype='FILE_PATH',
        default="",
    )

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "binary")
        carried = runner.bundled_binary()
        layout.label(text="Empty: the one carried, %s" % (carried or "none for this platform"))


def menu_import(self, context):
    self.layout.operator(operators.ImportGMF.bl_idname, text="Robot Arena 2 (.gmf)")


def menu_export(self, context):
    self.layout.operator(operators.ExportGMF.bl_idname, text="Robot Arena 2 (.gmf)")


classes = (GmfkitPreferences, operators.ImportGMF, operators.ExportGMF)


def register():
    for c in classes:
        bpy.utils.register_class(c)
    physics.register()
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    physics.unregister()
    for c in reversed(classes):
        bpy.utils.unregister_class(c)
