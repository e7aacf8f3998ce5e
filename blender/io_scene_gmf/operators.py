# The two operators: File > Import runs gmfkit export and Blender's glTF importer, File > Export
# runs Blender's glTF exporter and gmfkit import. Every failure is a message in Blender's report area.
import os
import tempfile

import bpy
from bpy.props import BoolProperty, CollectionProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import arrange, physics, runner

# The options at which Blender's glTF add-on keeps the most of a model.
GLTF_IMPORT_OPTIONS = dict(import_shading='NORMALS', merge_vertices=False)
GLTF_EXPORT_OPTIONS = dict(export_format='GLTF_SEPARATE', export_extras=True, export_attributes=True,
                           export_cameras=True, export_lights=True, export_yup=True)


def numpy_shim():
    # Blender 3.4's glTF add-on names numpy.bool, which numpy 1.24 removed (and 2.0 brought back).
    import warnings
    try:
        import numpy
    except ImportError:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # numpy 1.24 warns on the very question
        if not hasattr(numpy, "bool"):
            numpy.bool = bool


def gltf_addon_missing():
    import addon_utils
    _, loaded = addon_utils.check("io_scene_gltf2")
    if loaded:
        return None
    return "Blender's glTF 2.0 add-on (io_scene_gltf2) is not enabled: enable it in Preferences > Add-ons"


def gmfkit_binary(context):
    prefs = context.preferences.addons.get(__package__)
    preferred = prefs.preferences.binary if prefs else ""
    return runner.find_binary(bpy.path.abspath(preferred) if preferred else "")


def report_lines(op, outcome, failed, work=None):
    """gmfkit's standard error, line by line, in the report area: errors as errors, the rest as warnings.
    The temporary folder is left out of the paths: the model's name is what tells the modder."""
    for line in outcome.lines:
        if work:
            line = line.replace(work + os.sep, "")
        if failed:
            op.report({'ERROR'}, line)
        elif "warning" in line.lower() or ": " in line:
            op.report({'WARNING'}, line)
        else:
            op.report({'INFO'}, line)


def stamp(path):
    """What tells a file written anew from the one that was there: its identity and time, or None."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_ino, st.st_size, st.st_mtime_ns)


def model_stem(path):
    """NAME of NAME.gmf or NAME_txt.gmf, for the temporary glTF that stands for it in messages."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return (stem[:-4] if stem.lower().endswith("_txt") else stem) or "model"


def document_name(path, as_document):
    """NAME.gmf, or NAME_txt.gmf for the document, whichever of the two the path was given as."""
    folder, name = os.path.split(path)
    stem = name[:-4] if name.lower().endswith(".gmf") else name
    if stem.lower().endswith("_txt"):
        stem = stem[:-4]
    return os.path.join(folder, stem + ("_txt.gmf" if as_document else ".gmf"))


class ImportGMF(bpy.types.Operator, ImportHelper):
    """Import a Robot Arena 2 model or arena: a binary .gmf or its document (_txt.gmf)"""
    bl_idname = "import_scene.gmf"
    bl_label = "Import GMF"
    bl_options = {'REGISTER', 'UNDO'}

    filename_ext = ".gmf"
    filter_glob: StringProperty(default="*.gmf", options={'HIDDEN'})
    # Several files at once: chosen together in the file browser, or dropped onto the window.
    directory: StringProperty(subtype='DIR_PATH', options={'HIDDEN', 'SKIP_SAVE'})
    files: CollectionProperty(type=bpy.types.OperatorFileListElement, options={'HIDDEN', 'SKIP_SAVE'})
    new_scene: BoolProperty(name="New Scene When Taken", default=True,
                            description="Import into a new scene when this one holds a model imported already: "
                                        "a scene holds one model's records (materials, physics), which the "
                                        "export writes back")

    def invoke(self, context, event):
        # A file dropped onto the window (Blender 4.1 and later) comes with its path set: the options
        # (4.2 and later), then the import, with no file browser.
        if self.properties.is_property_set("filepath") and hasattr(bpy.types, "FileHandler"):
            if hasattr(ImportHelper, "invoke_popup"):
                return ImportHelper.invoke_popup(self, context)
            return self.execute(context)
        return ImportHelper.invoke(self, context, event)

    def sources(self):
        names = [f.name for f in self.files if f.name]
        if self.directory and names:
            folder = bpy.path.abspath(self.directory)
            return [os.path.join(folder, name) for name in names]
        return [bpy.path.abspath(self.filepath)]

    def execute(self, context):
        why = gltf_addon_missing()
        if why:
            self.report({'ERROR'}, why)
            return {'CANCELLED'}
        imported = 0
        for source in self.sources():
            imported += self.import_one(context, source)
        return {'FINISHED'} if imported else {'CANCELLED'}

    def import_one(self, context, source):
        """Imports one file; True when it is in the scene, a report saying why not otherwise."""
        if not os.path.isfile(source):
            self.report({'ERROR'}, "%s is not a file" % source)
            return False
        try:
            binary = gmfkit_binary(context)
            # A temporary file Windows still holds open is left behind rather than failing an import
            # that is done.
            with tempfile.TemporaryDirectory(prefix="gmfkit-import-", ignore_cleanup_errors=True) as work:
                gltf = os.path.join(work, model_stem(source) + ".glb")
                outcome = runner.run(binary, ["export", "-q", source, "-o", gltf])
                report_lines(self, outcome, not outcome.ok, work)
                if not outcome.ok:
                    if not outcome.lines:
                        self.report({'ERROR'}, outcome.why())
                    return False
                if not os.path.isfile(gltf):
                    self.report({'ERROR'}, "gmfkit at %s said it exported %s but wrote nothing" % (binary, source))
                    return False
                # Blender's glTF importer drops the physics extensions: read here, before it runs.
                doc = physics.tag_nodes(gltf)
                numpy_shim()
                if self.new_scene and "gmf" in context.scene:
                    taken = context.scene.name
                    bpy.ops.scene.new(type='EMPTY')
                    self.report({'INFO'}, "%s holds a model already: imported into the new scene %s"
                                % (taken, context.scene.name))
                before = set(bpy.data.objects)
                try:
                    result = bpy.ops.import_scene.gltf(filepath=gltf, **GLTF_IMPORT_OPTIONS)
                except RuntimeError as e:  # the importer's own failure, which it raises
                    result, why = {'CANCELLED'}, str(e)
                else:
                    why = "it did not finish"
                if 'FINISHED' not in result:
                    self.report({'ERROR'}, "Blender's glTF importer failed on %s: %s" % (source, why))
                    return False
                new = [o for o in bpy.data.objects if o not in before]
        except runner.GmfkitError as e:
            self.report({'ERROR'}, str(e))
            return False
        try:
            summary = arrange.after_import(context, new)
        except Exception as e:  # the model is in; only the arranging of it stopped
            physics.take_node_tags(o for o in new if o.name in bpy.data.objects)
            self.report({'WARNING'}, "imported %s, but arranging it stopped: %s" % (os.path.basename(source), e))
            return True
        try:
            summary += "; physics: " + physics.after_import(context, [o for o in new if o.name in bpy.data.objects], doc)
        except Exception as e:  # the model is in; only its physics is not Blender's
            self.report({'WARNING'}, "imported %s, but making its physics Blender's stopped: %s"
                        % (os.path.basename(source), e))
            return True
        self.report({'INFO'}, "imported %s: %s" % (os.path.basename(source), summary))
        return True


class ExportGMF(bpy.types.Operator, ExportHelper):
    """Export the scene, or the selected objects, as a Robot Arena 2 model or arena (bitmaps in maps/)"""
    bl_idname = "export_scene.gmf"
    bl_label = "Export GMF"
    bl_options = {'REGISTER'}

    filename_ext = ".gmf"
    filter_glob: StringProperty(default="*.gmf", options={'HIDDEN'})
    use_selection: BoolProperty(name="Selected Objects", default=False,
                                description="Export the selected objects only, rather than the whole scene")
    as_document: BoolProperty(name="As Document (_txt.gmf)", default=False,
                              description="Write the ASCII document NAME_txt.gmf instead of the binary NAME.gmf")

    def check(self, context):
        wanted = document_name(self.filepath, self.as_document)
        if wanted != self.filepath:
            self.filepath = wanted
            return True
        return False

    def execute(self, context):
        why = gltf_addon_missing()
        if why:
            self.report({'ERROR'}, why)
            return {'CANCELLED'}
        destination = document_name(bpy.path.abspath(self.filepath), self.as_document)
        if not os.path.isdir(os.path.dirname(destination) or "."):
            self.report({'ERROR'}, "the folder %s does not exist" % os.path.dirname(destination))
            return {'CANCELLED'}
        try:
            binary = gmfkit_binary(context)
            with tempfile.TemporaryDirectory(prefix="gmfkit-export-", ignore_cleanup_errors=True) as work:
                gltf = os.path.join(work, model_stem(destination) + ".gltf")
                numpy_shim()
                if context.object is not None and context.object.mode != 'OBJECT':
                    bpy.ops.object.mode_set(mode='OBJECT')  # edits made in edit mode reach the mesh
                try:
                    restore, warnings = arrange.before_export(context, self.use_selection)
                    put_back = physics.before_export(context)
                    restore = (lambda first, then: lambda: (then(), first()))(restore, put_back)
                except Exception as e:  # it has put back what it changed
                    self.report({'ERROR'}, "preparing the scene for the glTF exporter failed: %s; "
                                           "nothing was written" % e)
                    return {'CANCELLED'}
                for w in warnings:
                    self.report({'WARNING'}, w)
                try:
                    result = bpy.ops.export_scene.gltf(filepath=gltf, use_selection=self.use_selection,
                                                       **GLTF_EXPORT_OPTIONS)
                    why = "it did not finish"
                except RuntimeError as e:  # the exporter's own failure, which it raises
                    result, why = {'CANCELLED'}, str(e)
                finally:
                    restore()
                if 'FINISHED' not in result or not os.path.isfile(gltf):
                    self.report({'ERROR'}, "Blender's glTF exporter failed: %s; nothing was written" % why)
                    return {'CANCELLED'}
                try:
                    for w in physics.after_gltf_export(context, gltf, self.use_selection):
                        self.report({'WARNING'}, w)
                except Exception as e:
                    self.report({'ERROR'}, "writing the physics into the glTF failed: %s; nothing was written" % e)
                    return {'CANCELLED'}
                before = stamp(destination)
                outcome = runner.run(binary, ["import", gltf, "-o", destination])
                report_lines(self, outcome, not outcome.ok, work)
        except runner.GmfkitError as e:
            self.report({'ERROR'}, str(e) + "; nothing was written")
            return {'CANCELLED'}
        if not outcome.ok:
            self.report({'ERROR'}, ("" if outcome.lines else outcome.why() + "; ") + "nothing was written")
            return {'CANCELLED'}
        after = stamp(destination)
        if after is None:
            self.report({'ERROR'}, "gmfkit at %s said it imported the model but wrote no %s" % (binary, destination))
            return {'CANCELLED'}
        if after == before:  # gmfkit leaves a file that holds these very bytes as it is
            self.report({'INFO'}, "%s holds this model already: left as it was" % destination)
        else:
            self.report({'INFO'}, "wrote %s" % destination)
        return {'FINISHED'}


def poll_file_drop(context):
    """Whether a file dropped here is for an importer: the 3-D view, or the outliner's view layer."""
    from bpy_extras import io_utils
    if hasattr(io_utils, "poll_file_object_drop"):  # Blender 4.2 and later
        return io_utils.poll_file_object_drop(context)
    area = context.area
    return area is not None and area.type == 'VIEW_3D'


# Blender 4.1 and later: a .gmf (binary or document) dropped onto the window imports. Earlier
# versions have no file handlers, and get none.
if hasattr(bpy.types, "FileHandler"):
    class IO_FH_gmf(bpy.types.FileHandler):
        bl_idname = "IO_FH_gmf"
        bl_label = "Robot Arena 2 (.gmf)"
        bl_import_operator = ImportGMF.bl_idname
        bl_file_extensions = ".gmf"

        @classmethod
        def poll_drop(cls, context):
            return poll_file_drop(context)

    FILE_HANDLERS = (IO_FH_gmf,)
else:
    FILE_HANDLERS = ()
