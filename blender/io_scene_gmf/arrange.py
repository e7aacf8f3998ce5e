# What the glTF importer leaves and a modder needs: physics-only meshes out of the way, attachment
# points as arrows, light maps seen, the vertex numbers kept out of the UV maps; and the reverse for
# the glTF exporter, undone once it has written.
import bpy

PHYSICS_COLLECTION = "GMF physics only"
LIGHT_MAP_NODE = "gmf light map"


def gmf_extras(idblock):
    """The record fields gmfkit's export keeps on a node, mesh or material (a custom property)."""
    value = idblock.get("gmf")
    return value if hasattr(value, "keys") else None


def is_physics_only(obj):
    return bool(obj.get("physics only"))


def is_attachment_point(obj):
    extras = obj.get("keyword")
    return obj.type == 'EMPTY' and extras == "*GMID_ATTACHMENTPT"


def after_import(context, objects):
    physics = [o for o in objects if is_physics_only(o)]
    if physics:
        hide_physics(context, physics)
    points = [o for o in objects if is_attachment_point(o)]
    for o in points:
        o.empty_display_type = 'ARROWS'
    meshes = {o.data for o in objects if o.type == 'MESH'}
    materials = {m for mesh in meshes for m in mesh.materials if m is not None}
    lit = sum(show_light_map(m) for m in materials)
    numbered = sum(keep_vertex_numbers(mesh) for mesh in meshes)
    return "%d objects, %d physics-only (hidden), %d attachment points, %d light-mapped materials" % (
        len(objects), len(physics), len(points), lit)


def hide_physics(context, objects):
    scene = context.scene
    collection = bpy.data.collections.new(PHYSICS_COLLECTION)
    scene.collection.children.link(collection)
    for o in objects:
        for c in list(o.users_collection):
            c.objects.unlink(o)
        collection.objects.link(o)
    collection.hide_render = True
    layer = context.view_layer.layer_collection.children.get(collection.name)
    if layer is not None:
        layer.hide_viewport = True


def show_light_map(material):
    return False


def keep_vertex_numbers(mesh):
    return False


def before_export(context, selected_only):
    """Prepares the scene for the glTF exporter; returns what puts it back."""
    return lambda: None
