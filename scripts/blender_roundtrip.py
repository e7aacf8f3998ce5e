# Run inside Blender by scripts/test-blender: each model through Blender and back, and a few edits
# made through bpy on the way, either with Blender's glTF add-on alone or through the gmfkit add-on.
#   blender -b --factory-startup --python blender_roundtrip.py -- plain LIST
#       LIST lines: SOURCE.glb <TAB> OUT.gltf: imported and exported with the options that keep most
#   blender -b --factory-startup --python blender_roundtrip.py -- addon|extension ZIP LIST
#       LIST lines: SOURCE.gmf <TAB> OUT.gmf: the add-on installed from ZIP (as a legacy add-on into
#       BLENDER_USER_SCRIPTS, or as an extension into BLENDER_USER_EXTENSIONS, Blender 4.2 and later),
#       its operators both ways
# A line "edit <TAB> OUTSTEM <TAB> SOURCE <TAB> ORIGINAL ..." makes each edit on a fresh import of the
# first SOURCE that has what the edit needs, and writes OUTSTEM-EDIT.gltf (or .gmf) with
# OUTSTEM-EDIT.json saying what the edit was and the ORIGINAL (game file) it was made on.
import importlib
import json
import os
import shutil
import sys
import traceback
import types

import bpy
import mathutils

argv = sys.argv[sys.argv.index("--") + 1:]
mode = argv[0]
ADDON = mode in ("addon", "extension")
IMPORT_OPTIONS = dict(import_shading='NORMALS', merge_vertices=False)
EXPORT_OPTIONS = dict(export_format='GLTF_SEPARATE', export_extras=True, export_attributes=True,
                      export_cameras=True, export_lights=True, export_yup=True)
LEGACY = "io_scene_gmf"
EXTENSION = "bl_ext.user_default.io_scene_gmf"


def install_legacy(zip_file):
    bpy.ops.preferences.addon_install(filepath=zip_file)
    bpy.ops.preferences.addon_enable(module=LEGACY)
    return LEGACY, os.environ.get("BLENDER_USER_SCRIPTS", "\0")


def install_extension(zip_file):
    result = bpy.ops.extensions.package_install_files(filepath=zip_file, repo="user_default", enable_on_install=True)
    if "FINISHED" not in result:
        sys.exit("the add-on's zip did not install as an extension: %s" % result)
    return EXTENSION, os.environ.get("BLENDER_USER_EXTENSIONS", "\0")


def menu_entries(menu):
    """The add-on's entries in a menu, from whichever copy of the add-on put them there."""
    return [draw for draw in menu._dyn_ui_initialize() if draw.__name__ in ("menu_import", "menu_export")
            and (draw.__module__ or "").endswith("io_scene_gmf")]


if ADDON:
    PACKAGE, where = (install_extension if mode == "extension" else install_legacy)(argv[1])
    addon = importlib.import_module(PACKAGE)
    if not os.path.dirname(addon.__file__).startswith(where):
        sys.exit("the add-on was not installed into %s but found at %s" % (where, addon.__file__))
    arrange = importlib.import_module(PACKAGE + ".arrange")
    runner = importlib.import_module(PACKAGE + ".runner")
    # Both menu entries: File > Import and File > Export, one each.
    for menu, draw in ((bpy.types.TOPBAR_MT_file_import, addon.menu_import),
                       (bpy.types.TOPBAR_MT_file_export, addon.menu_export)):
        if menu_entries(menu) != [draw]:
            sys.exit("the add-on put %s into %s, not one entry" % (menu_entries(menu), menu.__name__))
    list_file = argv[2]
else:
    import warnings
    import numpy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # numpy 1.24 warns on the very question
        if not hasattr(numpy, "bool"):
            numpy.bool = bool  # Debian's numpy has no numpy.bool, which Blender 3.4's glTF add-on names
    list_file = argv[1]

EXT = ".gmf" if ADDON else ".gltf"


def reset():
    bpy.ops.wm.read_homefile(use_empty=True)


def load(source, count=True):
    reset()
    if ADDON:
        result = bpy.ops.import_scene.gmf(filepath=source)
    else:
        result = bpy.ops.import_scene.gltf(filepath=source, **IMPORT_OPTIONS)
    if "FINISHED" not in result:
        raise RuntimeError("import of %s: %s" % (source, result))
    if ADDON:
        check_arrangement(count)


arranged = {"proxies": 0, "points": 0, "light maps": 0, "numbered meshes": 0}


def check_arrangement(count):
    """What the add-on's import promises, on what it imported: raises on the first thing amiss."""
    seen = dict.fromkeys(arranged, 0)
    for o in bpy.data.objects:
        block = arrange.gmf_block(o)
        if block is not None and block.get("proxy") == "1":
            hidden = [c for c in o.users_collection if c.name.startswith(arrange.PHYSICS_COLLECTION)]
            if not hidden or not hidden[0].hide_render or o.visible_get() or o.select_get():
                raise RuntimeError("physics-only %s is not in a hidden collection of its own, unselected" % o.name)
            seen["proxies"] += 1
        if o.type == 'EMPTY' and block is not None and "USER DATA" in block:
            if o.empty_display_type != 'ARROWS':
                raise RuntimeError("attachment point %s is not drawn as arrows" % o.name)
            seen["points"] += 1
    for image in bpy.data.images:
        # The glTF came from a temporary folder, gone now: an image not packed would be lost.
        if image.source == 'FILE' and image.packed_file is None:
            raise RuntimeError("image %s is not packed into the scene (%s)" % (image.name, image.filepath))
    for mesh in bpy.data.meshes:
        block = arrange.gmf_block(mesh)
        if block is None or "ids" not in block:
            continue
        if len(mesh.uv_layers) != int(block["ids"]) or any(n not in mesh.attributes for n in arrange.ID_ATTRIBUTES):
            raise RuntimeError("mesh %s: the vertex numbers are not integer attributes only (UV maps %s)"
                               % (mesh.name, [l.name for l in mesh.uv_layers]))
        seen["numbered meshes"] += 1
    for m in bpy.data.materials:
        block = arrange.gmf_block(m)
        if block is not None and "occlusion" in block:
            mix = m.node_tree.nodes.get(arrange.LIGHT_MAP_NODE)
            bsdf = arrange.principled(m.node_tree)
            if mix is None or mix.blend_type != 'MULTIPLY' or not bsdf.inputs["Base Color"].is_linked or \
                    bsdf.inputs["Base Color"].links[0].from_node != mix:
                raise RuntimeError("material %s: its light map is not multiplied into its base colour" % m.name)
            seen["light maps"] += 1
    if count:
        for k, v in seen.items():
            arranged[k] += v


def save(out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    if ADDON:
        result = bpy.ops.export_scene.gmf(filepath=out)
    else:
        result = bpy.ops.export_scene.gltf(filepath=out, **EXPORT_OPTIONS)
    if "FINISHED" not in result:
        raise RuntimeError("export to %s: %s" % (out, result))
    if ADDON:
        check_arrangement(False)  # what the export changed for the glTF exporter is put back


def game(v):
    """Blender's (x, y, z) is the game's (x, z, y), in world and in local coordinates alike."""
    return [v[0], v[2], v[1]]


def meshes():
    return sorted((o for o in bpy.data.objects if o.type == 'MESH' and o.visible_get()), key=lambda o: o.name)


def plain_material(m):
    """A material whose colour is its Principled BSDF's Base Color, with no texture feeding it."""
    if m is None or m.node_tree is None:
        return None
    for n in m.node_tree.nodes:
        if n.bl_idname == 'ShaderNodeBsdfPrincipled' and not n.inputs['Base Color'].is_linked:
            return n.inputs['Base Color']
    return None


def named_by_records(name):
    """Whether the scene's records (the physics) name the object."""
    block = bpy.context.scene.get("gmf")
    if block is None:
        return False
    text = json.dumps(block.to_dict()) if hasattr(block, "to_dict") else str(block)
    return json.dumps(name) in text


def leaf_meshes():
    # Shown objects nothing else names: no children, no physics record of their own.
    return [o for o in meshes() if not o.children and not named_by_records(o.name)]


def edit_move_object():
    o = leaf_meshes()[0]
    delta = mathutils.Vector((0.25, -0.5, 1.0))
    o.location += delta
    return {"object": o.name, "delta": game(delta)}


def edit_move_vertex():
    o = leaf_meshes()[0]
    co = o.data.vertices[0].co.copy()
    delta = mathutils.Vector((0.125, 0.25, -0.375))
    # Every copy of the file vertex that Blender holds (one per normal and texture vertex) moves.
    moved = [v for v in o.data.vertices if v.co == co]
    for v in moved:
        v.co += delta
    return {"object": o.name, "from": game(co), "to": game(co + delta)}


def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def edit_material_colour():
    for o in meshes():
        for m in o.data.materials:
            socket = plain_material(m)
            if socket is not None:
                rgb = (255, 128, 0)
                socket.default_value = [srgb_to_linear(c / 255) for c in rgb] + [socket.default_value[3]]
                return {"material": m.name, "diffuse": "0x%02X%02X%02X" % (rgb[2], rgb[1], rgb[0])}
    return None


def edit_duplicate():
    o = leaf_meshes()[0]
    copy = o.copy()
    copy.data = o.data.copy()
    for c in o.users_collection:
        c.objects.link(copy)
    return {"object": o.name, "copy": copy.name}


def edit_delete():
    o = leaf_meshes()[-1]
    name = o.name
    bpy.data.objects.remove(o, do_unlink=True)
    return {"object": name}


def edit_new_cube(folder):
    bpy.ops.mesh.primitive_cube_add(size=0.5, location=(0, 0, 3))
    cube = bpy.context.active_object
    cube.name = "newcube"
    image = bpy.data.images.new("newcube_paint", 64, 64)
    image.pixels = [v for y in range(64) for x in range(64) for v in ((x // 8 + y // 8) % 2, 0.5, 0.25, 1.0)]
    image.filepath_raw = os.path.join(folder, "newcube_paint.png")
    image.file_format = 'PNG'
    image.save()
    m = bpy.data.materials.new("newcube material")
    if m.node_tree is None:  # Blender 5 gives every material a tree, and deprecates use_nodes
        m.use_nodes = True
    tex = m.node_tree.nodes.new('ShaderNodeTexImage')
    tex.image = image
    bsdf = m.node_tree.nodes['Principled BSDF']
    m.node_tree.links.new(tex.outputs['Color'], bsdf.inputs['Base Color'])
    cube.data.materials.append(m)
    return {"object": cube.name, "material": m.name, "faces": 2 * len(cube.data.polygons),
            "bitmap": "newcube_paint"}


EDITS = {
    "move-object": edit_move_object,
    "move-vertex": edit_move_vertex,
    "material-colour": edit_material_colour,
    "duplicate": edit_duplicate,
    "delete": edit_delete,
    "new-cube": edit_new_cube,
}
ADDON_EDITS = ("move-object", "material-colour")

def expect_refusal(what, call, message, unwritten=None):
    """An operator that must stop with a message in the report (never a traceback), writing nothing."""
    try:
        call()
        problem = "finished"
    except RuntimeError as e:
        said = str(e)
        problem = None if message in said and "Traceback" not in said else "said %r" % said
    if problem is None and unwritten and os.path.exists(unwritten):
        problem = "wrote %s" % unwritten
    if problem:
        raise RuntimeError("%s: %s; expected a message with %r" % (what, problem, message))


def check_failures(folder, source):
    """Each way gmfkit can be missing or fail is a message in Blender; a replaced file is kept as .bak."""
    prefs = bpy.context.preferences.addons[PACKAGE].preferences
    os.makedirs(folder, exist_ok=True)
    text = os.path.join(folder, "notes.txt")
    with open(text, "w") as f:
        f.write("not a program, not a model\n")
    out = os.path.join(folder, "out.gmf")
    for stale in (out, out + ".bak"):
        if os.path.exists(stale):
            os.remove(stale)
    cases = [
        ("a missing gmfkit", os.path.join(folder, "nowhere", "gmfkit"), source, "gmfkit not found at"),
        ("a gmfkit that fails without a word", "/bin/false", source, "failed (exit code 1) without a message"),
        ("a gmfkit that cannot be started", text, source, "cannot be started"),
        ("a gmfkit that says it did but did not", "/bin/true", source, "but wrote no"),
        ("a file that is no model", "", text, "notes.txt"),
    ]
    for what, binary, model, message in cases:
        prefs.binary = binary
        reset()
        expect_refusal("import, " + what, lambda: bpy.ops.import_scene.gmf(filepath=model), message)
        if binary:
            expect_refusal("export, " + what, lambda: bpy.ops.export_scene.gmf(filepath=out), message, out)
    prefs.binary = ""
    # gmfkit's own error lines reach the report, and nothing is written.
    said = os.path.join(folder, "refusing-gmfkit")
    with open(said, "w") as f:
        f.write("#!/bin/sh\necho 'model.gltf: mesh wire: lines, not triangles' >&2\nexit 1\n")
    os.chmod(said, 0o755)
    load(source, count=False)
    prefs.binary = said
    expect_refusal("export refused by gmfkit", lambda: bpy.ops.export_scene.gmf(filepath=out),
                   "mesh wire: lines, not triangles", out)
    prefs.binary = ""
    # Where the add-on carries no gmfkit (a Mac here, as Blender there would see it), both operators say
    # so and ask for a path in the preferences; with one named there, the import works.
    carried = runner.find_binary()
    real_platform = runner.platform
    runner.platform = types.SimpleNamespace(system=lambda: "Darwin", machine=lambda: "arm64")
    try:
        if runner.bundled_binary() is not None:
            raise RuntimeError("the add-on says it carries a gmfkit for macOS on arm64")
        said = "carries gmfkit for Linux and Windows on x86-64 only; this is Darwin on arm64. " \
               "Set the path of a gmfkit built for it in the add-on's preferences"
        reset()
        expect_refusal("import on a Mac", lambda: bpy.ops.import_scene.gmf(filepath=source), said)
        expect_refusal("export on a Mac", lambda: bpy.ops.export_scene.gmf(filepath=out), said, out)
        prefs.binary = carried
        load(source, count=False)
    finally:
        runner.platform = real_platform
        prefs.binary = ""
    # A document imports as its binary does.
    document = os.path.join(folder, "model_txt.gmf")
    if not runner.run(runner.find_binary(), ["decompile", "-q", source, "-o", document]).ok:
        raise RuntimeError("the add-on's gmfkit cannot decompile %s" % source)
    load(source, count=False)
    from_binary = sorted(o.name for o in bpy.data.objects)
    load(document, count=False)
    if sorted(o.name for o in bpy.data.objects) != from_binary:
        raise RuntimeError("the document of %s imports other objects than the binary" % source)
    # A second import does not land on the first one's records: it gets a scene of its own.
    first_scene = bpy.context.scene
    names = sorted(o.name for o in first_scene.objects)
    bpy.ops.import_scene.gmf(filepath=source)
    if bpy.context.scene == first_scene or sorted(o.name for o in first_scene.objects) != names \
            or "gmf" not in bpy.context.scene:
        raise RuntimeError("a second import was not put into a new scene of its own")
    bpy.context.window.scene = first_scene
    # The selected objects only: one mesh object selected, one object in the file.
    load(source, count=False)
    chosen = meshes()[0]
    for o in bpy.data.objects:
        o.select_set(o == chosen)
    part = os.path.join(folder, "part_txt.gmf")
    bpy.ops.export_scene.gmf(filepath=part, use_selection=True, as_document=True)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import compare_documents
    listed = [b for b in compare_documents.parse(open(part, encoding="latin-1").read()).items
              if isinstance(b, compare_documents.Block) and b.tag == "*OBJECT_LIST"]
    objects = [b.label() for b in listed[0].items if isinstance(b, compare_documents.Block) and
               b.tag == "*GEOMOBJECT"] if listed else []
    if objects != [chosen.name]:
        raise RuntimeError("an export of %s alone holds the objects %s" % (chosen.name, objects))
    # A model made in Blender alone, into a folder with a non-ASCII name: a file, with its bitmap.
    reset()
    edit_new_cube(folder)
    fresh = os.path.join(folder, "Ünïcødé ☃", "new model.gmf")
    os.makedirs(os.path.dirname(fresh), exist_ok=True)
    bpy.ops.export_scene.gmf(filepath=fresh)
    if open(fresh, "rb").read(3) != b"GMI" or not os.listdir(os.path.join(os.path.dirname(fresh), "maps")):
        raise RuntimeError("a model made in Blender was not exported to %s with its bitmap" % fresh)
    # As a document: NAME_txt.gmf, whichever of the two names was given.
    result = bpy.ops.export_scene.gmf(filepath=os.path.join(folder, "doc.gmf"), as_document=True)
    written = os.path.join(folder, "doc_txt.gmf")
    if "FINISHED" not in result or open(written, "rb").read(3) != b"GMA" or \
            os.path.exists(os.path.join(folder, "doc.gmf")):
        raise RuntimeError("an export as a document did not write %s alone" % written)
    # The same export twice, after an edit: the old file is kept as .bak.
    load(source, count=False)
    save(out)
    first = open(out, "rb").read()
    sorted(bpy.data.objects, key=lambda o: o.name)[0].location.x += 1
    save(out)
    if not os.path.exists(out + ".bak") or open(out + ".bak", "rb").read() != first:
        raise RuntimeError("a replaced %s was not kept as %s.bak" % (out, out))
    second = open(out, "rb").read()
    save(out)  # nothing changed since: the file is left as it is, and that is no failure
    if open(out, "rb").read() != second or open(out + ".bak", "rb").read() != first:
        raise RuntimeError("an export of an unchanged scene changed %s or its .bak" % out)
    print("blender: the add-on's refusals and messages as expected (%d cases), a second import in a scene of "
          "its own, a document imported as its binary and exported as a document, the selected objects "
          "alone, a model made in Blender exported, a replaced file kept as .bak"
          % (2 * len(cases) - 1 + 1 + 2))


def check_drop(folder, source):
    """A .gmf dropped onto the window: Blender 4.1 and later hand it to the add-on's file handler, which
    takes drops on the 3-D view, and call the import with the folder and the files; a binary and a
    document dropped together each come in, into a scene of its own. Earlier Blenders get no handler."""
    handler = getattr(bpy.types, "IO_FH_gmf", None)
    if not hasattr(bpy.types, "FileHandler"):
        if handler is not None:
            raise RuntimeError("a file handler was registered in a Blender that has none")
        kind = "no file handler (Blender %s has none)" % bpy.app.version_string
    else:
        if handler is None or handler.bl_import_operator != "import_scene.gmf" or handler.bl_file_extensions != ".gmf":
            raise RuntimeError("no file handler of .gmf files for import_scene.gmf: %s" % handler)
        area = lambda kind: types.SimpleNamespace(
            area=types.SimpleNamespace(type=kind), space_data=types.SimpleNamespace(display_mode='VIEW_LAYER'))
        for kind, wanted in (('VIEW_3D', True), ('PROPERTIES', False), ('IMAGE_EDITOR', False)):
            if bool(handler.poll_drop(area(kind))) != wanted:
                raise RuntimeError("the file handler %s a drop on the %s" % ("refuses" if wanted else "takes", kind))
        kind = "the file handler takes drops on the 3-D view only"
    os.makedirs(folder, exist_ok=True)
    binary = os.path.join(folder, "dropped.gmf")
    shutil.copyfile(source, binary)
    document = os.path.join(folder, "dropped_txt.gmf")
    if not runner.run(runner.find_binary(), ["decompile", "-q", binary, "-o", document]).ok:
        raise RuntimeError("the add-on's gmfkit cannot decompile %s" % binary)
    reset()
    dropped = dict(directory=folder, files=[{"name": "dropped.gmf"}, {"name": "dropped_txt.gmf"}])
    if handler is not None:
        # As Blender's window hands a drop over: invoked, the path of the first file set (the options'
        # dialog, which Blender without a window skips).
        result = bpy.ops.import_scene.gmf('INVOKE_DEFAULT', filepath=binary, **dropped)
    else:
        result = bpy.ops.import_scene.gmf(**dropped)
    counts = [len(sc.objects) for sc in bpy.data.scenes if "gmf" in sc]
    load(source, count=False)
    if "FINISHED" not in result or counts != [len(bpy.context.scene.objects)] * 2:
        raise RuntimeError("a binary and a document dropped together made scenes of %s objects, expected two of %d (%s)"
                           % (counts, len(bpy.context.scene.objects), result))
    print("blender: %s; a binary and a document dropped together came in, each into a scene of its own" % kind)


def check_two_copies(zip_file):
    """The legacy add-on enabled besides the extension: it notices, says so and stays idle (one entry
    in each menu, the extension's operators), and either can be disabled without an error."""
    import addon_utils
    errors = []
    bpy.ops.preferences.addon_install(filepath=zip_file)
    addon_utils.enable(LEGACY, default_set=True, handle_error=errors.append)
    legacy = sys.modules.get(LEGACY)
    if errors or legacy is None:
        raise RuntimeError("the legacy copy did not enable beside the extension: %s" % errors)
    if legacy.idle_for != EXTENSION:
        raise RuntimeError("the legacy copy beside the extension did not notice it (idle for %s)" % legacy.idle_for)
    if not legacy.idle_message().startswith("The extension of this add-on (%s) is enabled as well" % EXTENSION):
        raise RuntimeError("the legacy copy says: %s" % legacy.idle_message())
    for menu in (bpy.types.TOPBAR_MT_file_import, bpy.types.TOPBAR_MT_file_export):
        entries = menu_entries(menu)
        if len(entries) != 1 or entries[0].__module__ != EXTENSION:
            raise RuntimeError("%s holds %s with both copies enabled" % (menu.__name__, entries))
    if not bpy.types.IMPORT_SCENE_OT_gmf.__module__.startswith(EXTENSION + "."):
        raise RuntimeError("the operators are the legacy copy's: %s" % bpy.types.IMPORT_SCENE_OT_gmf.__module__)
    addon_utils.disable(LEGACY, default_set=True, handle_error=errors.append)
    if errors or menu_entries(bpy.types.TOPBAR_MT_file_import) != [addon.menu_import]:
        raise RuntimeError("disabling the idle legacy copy: %s" % (errors or "it took the extension's entry"))
    # The other way round: the legacy copy first, then the extension stays idle.
    addon_utils.disable(EXTENSION, default_set=True, handle_error=errors.append)
    addon_utils.enable(LEGACY, default_set=True, handle_error=errors.append)
    addon_utils.enable(EXTENSION, default_set=True, handle_error=errors.append)
    extension = sys.modules.get(EXTENSION)
    idle = extension.idle_for if extension is not None else None
    for module in (EXTENSION, LEGACY):
        addon_utils.disable(module, default_set=True, handle_error=errors.append)
    if errors or idle != LEGACY:
        raise RuntimeError("the extension enabled after the legacy copy: idle for %s; %s" % (idle, errors))
    if getattr(bpy.types, "IMPORT_SCENE_OT_gmf", None) is not None or menu_entries(bpy.types.TOPBAR_MT_file_import):
        raise RuntimeError("with both copies disabled, the operators or menu entries are left")
    addon_utils.enable(EXTENSION, default_set=True, handle_error=errors.append)
    if errors or getattr(bpy.types, "IMPORT_SCENE_OT_gmf", None) is None:
        raise RuntimeError("the extension did not come back alone: %s" % errors)
    print("blender: the legacy add-on beside the extension notices it and stays idle, either way round; "
          "one entry in each menu; both disable without an error")


failures = 0
done = 0
if ADDON:
    try:
        first_source = next(l.split("\t")[0] for l in open(list_file, encoding="utf-8") if not l.startswith("edit"))
        check_failures(os.path.join(os.path.dirname(list_file), "refusals"), first_source)
    except Exception:
        failures += 1
        print("FAILED: the add-on's refusals")
        traceback.print_exc()
    finally:
        bpy.context.preferences.addons[PACKAGE].preferences.binary = ""
    checks = [("dropped files", lambda: check_drop(os.path.join(os.path.dirname(list_file), "dropped"), first_source))]
    if mode == "extension":
        checks.append(("two copies", lambda: check_two_copies(argv[1])))
    for what, check in checks:
        try:
            check()
        except Exception:
            failures += 1
            print("FAILED: the add-on's %s" % what)
            traceback.print_exc()
for line in open(list_file, encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    try:
        if fields[0] == "edit":
            stem = fields[1]
            candidates = list(zip(fields[2::2], fields[3::2]))
            for name, edit in EDITS.items():
                if ADDON and name not in ADDON_EDITS:
                    continue
                for source, original in candidates:
                    load(source, count=False)
                    try:
                        what = edit(os.path.dirname(stem)) if name == "new-cube" else edit()
                    except IndexError:  # nothing of the kind in this model
                        what = None
                    if what is not None:
                        break
                if what is None:
                    raise RuntimeError("edit %s: no model to make it on" % name)
                what["original"] = original
                save(stem + "-" + name + EXT)
                with open(stem + "-" + name + ".json", "w", encoding="utf-8") as f:
                    json.dump(what, f)
            continue
        source, out = fields
        load(source)
        save(out)
        done += 1
    except Exception:
        failures += 1
        print("FAILED: %s" % line.strip())
        traceback.print_exc()
print("blender: %d models through Blender (%s), %d failed" % (done, mode, failures))
if ADDON:
    print("blender: the add-on's imports arranged %s" % ", ".join("%d %s" % (v, k) for k, v in arranged.items()))
sys.exit(1 if failures else 0)
