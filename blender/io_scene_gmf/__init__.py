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


def copy_kind(package):
    """How Blender installed a copy of this add-on, by its package's name."""
    return "the extension" if package.startswith("bl_ext.") else "the legacy add-on"


def other_copy():
    """The package of another copy of this add-on whose operators are registered, or None: an
    extension and a legacy add-on enabled together would otherwise both register the same operators
    and menu entries, and the second one's operators would replace the first one's."""
    registered = getattr(bpy.types, "IMPORT_SCENE_OT_gmf", None)
    if registered is None or registered is operators.ImportGMF:
        return None
    module = getattr(registered, "__module__", "") or ""
    package = module.rsplit(".", 1)[0] if module.endswith(".operators") else module or "another add-on"
    return None if package == __package__ else package  # this copy's own, left by a reload


# Set by register(): the package of the copy this one leaves the work to, or None.
idle_for = None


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
        if idle_for is not None:
            for line in idle_message().split("\n"):
                layout.label(text=line, icon='ERROR')
            return
        layout.prop(self, "binary")
        carried = runner.bundled_binary()
        if carried is None:
            for line in runner.not_carried_message().split("\n"):
                layout.label(text=line, icon='ERROR' if not self.binary else 'INFO')
        else:
            layout.label(text="Empty: the one carried, %s" % carried)


def idle_message():
    return ("%s of this add-on (%s) is enabled as well, and does the importing and exporting:\n"
            "this copy (%s) stays idle. Disable and remove one of the two (Preferences > Add-ons)."
            % (copy_kind(idle_for).capitalize(), idle_for, copy_kind(__package__)))


def menu_import(self, context):
    self.layout.operator(operators.ImportGMF.bl_idname, text="Robot Arena 2 (.gmf)")


def menu_export(self, context):
    self.layout.operator(operators.ExportGMF.bl_idname, text="Robot Arena 2 (.gmf)")


classes = (operators.ImportGMF, operators.ExportGMF) + operators.FILE_HANDLERS


def register():
    global idle_for
    # The preferences are this copy's own, under its package's name: they say what became of it.
    bpy.utils.register_class(GmfkitPreferences)
    idle_for = other_copy()
    if idle_for is not None:
        print("io_scene_gmf: " + idle_message().replace("\n", " "))
        return
    for c in classes:
        bpy.utils.register_class(c)
    physics.register()
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    global idle_for
    if idle_for is None:
        bpy.types.TOPBAR_MT_file_export.remove(menu_export)
        bpy.types.TOPBAR_MT_file_import.remove(menu_import)
        physics.unregister()
        for c in reversed(classes):
            bpy.utils.unregister_class(c)
    idle_for = None
    bpy.utils.unregister_class(GmfkitPreferences)
