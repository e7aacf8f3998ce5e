# The game's physics as Blender's own, through glTF's physics extensions: on import, the
# KHR_physics_rigid_bodies (and KHR_implicit_shapes) that gmfkit export writes become rigid bodies on
# their objects and rigid-body constraints between them; on export, Blender's rigid bodies and
# constraints become the extension again in the glTF handed to gmfkit import, which turns it into the
# game's records (src/gltf/physics.cpp holds that mapping, both directions). What the extension has no
# place for (the simulation object, the solver's threshold, a body's inactive, optimisation level,
# unyielding and display proxy, wheels and point-to-point constraints) is read from, and written into,
# the records the scene carries in gmfkit's extras scheme (docs/gltf-extras.md): each line a key (what
# stands before its first TAB) and its value text.
import json
import math

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, PointerProperty
from mathutils import Matrix, Vector

from .arrange import layer_of

CONSTRAINTS_COLLECTION = "GMF constraints"
PAIRS_COLLECTION = "GMF disabled pairs"
SHAPES_COLLECTION = "GMF collision shapes"
# A helper made here (a proxy's collision shape, a constraint's empty) says what it stands for; the
# glTF exporter never sees it.
HELPER = "gmf_helper"
NULL = "(null)"

# The game's gravity, which gmfkit import gives a model made new.
NEW_GRAVITY = (0.0, -9.80998, 0.0)
# *SIMULATION_GEOMETRY: 0 box, 1 sphere, 2 convex hull of its mesh, 3 of its proxy, 5 its mesh as it
# is, 6 its proxy's mesh as it is.
GEOMETRY_NAMES = {"0": "box", "1": "sphere", "2": "own hull", "3": "proxy's hull", "5": "own mesh",
                  "6": "proxy's mesh"}


# ---- records -------------------------------------------------------------------------------------
def value(block, tag, default=""):
    """The value text of a record's line, whichever way the scheme split it at its first TAB."""
    if tag in block and isinstance(block[tag], str):
        return block[tag]
    for key, v in block.items():
        if key.startswith(tag + " ") and isinstance(v, str):
            return key[len(tag) + 1:] + ("\t" + v if v else "")
    return default


def set_value(block, tag, text):
    """Sets a line's value text, in the form the record holds it (split at the first TAB)."""
    split = next((k for k in block if k.startswith(tag + " ")), None)
    if split is not None:
        del block[split]
    if split is not None or (tag not in block and "\t" in text and " " not in text):
        first, _, rest = text.partition("\t")
        block[tag + " " + first] = rest
    else:
        block[tag] = text


def words(text):
    return text.replace("\t", " ").split()


def numbers(text):
    out = []
    for w in words(text):
        try:
            out.append(float(w))
        except ValueError:
            pass
    return out


def real_text(x):
    """The text the decompile writes for a 32-bit real: the shortest digits that read back, fixed for
    decimal exponents -4 to 6, otherwise "1.234568E+07"; whole numbers below a million as integers."""
    import struct
    f = struct.unpack("<f", struct.pack("<f", float(x)))[0]
    if f == 0:
        return "-0" if math.copysign(1.0, f) < 0 else "0"
    if not math.isfinite(f):
        return "NAN" if f != f else ("-INF" if f < 0 else "INF")
    if abs(f) < 1e6 and f == int(f):
        return str(int(f))
    for count in range(1, 10):
        t = "%.*e" % (count - 1, abs(f))
        if struct.unpack("<f", struct.pack("<f", float(t)))[0] == abs(f):
            break
    mantissa, _, exponent = t.partition("e")
    digits = mantissa.replace(".", "").rstrip("0") or "0"
    e = int(exponent)
    sign = "-" if f < 0 else ""
    if -4 <= e <= 6:
        if e < 0:
            return sign + "0." + "0" * (-e - 1) + digits
        if len(digits) <= e + 1:
            return sign + digits + "0" * (e + 1 - len(digits))
        return sign + digits[:e + 1] + "." + digits[e + 1:]
    fraction = "." + digits[1:] if len(digits) > 1 else ""
    return sign + digits[0] + fraction + "E%s%02d" % ("-" if e < 0 else "+", abs(e))


def blocks(block, key):
    v = block.get(key) if block is not None else None
    if isinstance(v, dict):
        return [v]
    if isinstance(v, list):
        return [b for b in v if isinstance(b, dict)]
    return []


def line_list(block, key):
    v = block.get(key)
    if isinstance(v, str):
        return [v]
    if isinstance(v, list):
        return [s for s in v if isinstance(s, str)]
    return []


def as_plain(idprop):
    """A custom property's value as plain Python (dicts, lists, strings)."""
    if hasattr(idprop, "to_dict"):
        return idprop.to_dict()
    if hasattr(idprop, "to_list"):
        return idprop.to_list()
    if isinstance(idprop, (list, tuple)):
        return [as_plain(v) for v in idprop]
    return idprop


class Records:
    """The Havok records of a scene's extras, as plain dicts one can edit."""

    def __init__(self, scene_block):
        self.scene = as_plain(scene_block) if scene_block is not None else {}
        lists = blocks(self.scene, "*OBJECT_LIST")
        self.objects = lists[0] if lists else None

    def kind(self, keyword):
        return blocks(self.objects, keyword)

    @property
    def simulation(self):
        found = self.kind("*GMID_HAVOK_SIMOBJECT")
        return found[0] if found else None

    @property
    def collection(self):
        found = self.kind("*GMID_HAVOK_RBCOLLECTION")
        return found[0] if found else None

    def body_lists(self):
        return blocks(self.collection, "*GMID_HAVOK_RIGIDBODY_LIST")

    def bodies(self):
        """(body, whether it is a compound's part): the first list's, then the second's."""
        out = []
        for i, lst in enumerate(self.body_lists()):
            out += [(b, i > 0) for b in blocks(lst, "*GMID_HAVOK_RIGIDBODY")]
        return out

    def constraints(self):
        """(keyword, record) of the solver's list, and the top-level dashpots."""
        out = []
        for solver in self.kind("*GMID_HAVOK_CONSTRAINTSOLVER"):
            for lst in blocks(solver, "*GMID_HAVOK_CONSTRAINT_LIST"):
                for key in lst:
                    if key.startswith("*GMID_HAVOK_"):
                        out += [(key, r) for r in blocks(lst, key)]
        for key in ("*GMID_HAVOK_ANGULAR_DASHPOT", "*GMID_HAVOK_LINEAR_DASHPOT"):
            out += [(key, r) for r in self.kind(key)]
        return out


# ---- frames --------------------------------------------------------------------------------------
# The game's (x, y, z) is Blender's (x, z, y): a reflection, so a turn of +θ in the game is one of −θ
# in Blender.
def to_blender(v):
    return Vector((v[0], v[2], v[1]))


def to_game(v):
    return [v[0], v[2], v[1]]


def game_matrix(tm):
    """A *NODE_TM block's rows as Blender's world matrix."""
    rows = [numbers(value(tm, "*TM_ROW%d" % r)) for r in range(4)]
    if any(len(r) != 3 for r in rows):
        return None
    m = Matrix.Identity(4)
    # Row r of the game's matrix is the image of its axis r; Blender's axis (x, y, z) is the game's
    # (x, z, y), so the images swap as the coordinates do.
    axes = [to_blender(rows[0]), to_blender(rows[2]), to_blender(rows[1])]
    for c in range(3):
        for r in range(3):
            m[r][c] = axes[c][r]
    m.translation = to_blender(rows[3])
    return m


def frame_with_z(origin, z, x_hint=None):
    """A right-handed frame at origin whose local Z is z (a hinge's axis)."""
    z = Vector(z).normalized()
    x = Vector(x_hint) if x_hint is not None else Vector((1, 0, 0))
    x = x - z * x.dot(z)
    if x.length < 1e-6:
        x = Vector((1, 0, 0)) if abs(z.x) < 0.9 else Vector((0, 1, 0))
        x = x - z * x.dot(z)
    x.normalize()
    y = z.cross(x)
    m = Matrix.Identity(4)
    for r in range(3):
        m[r][0], m[r][1], m[r][2] = x[r], y[r], z[r]
    m.translation = Vector(origin)
    return m


# ---- the GMF Physics panel's fields --------------------------------------------------------------
def proxy_changed(self, context):
    obj = self.id_data
    if obj.rigid_body is not None:
        sync_proxy(obj)


class GmfBodyPhysics(bpy.types.PropertyGroup):
    collision_proxy: PointerProperty(
        name="Collision Proxy", type=bpy.types.Object, update=proxy_changed,
        poll=lambda self, o: o.type == 'MESH' and o != self.id_data,
        description="A mesh whose shape the game collides with instead of this object's own (a lower-poly "
                    "copy); used in this body's frame, wherever it stands")
    proxy_shape: EnumProperty(
        name="Proxy Shape", update=proxy_changed,
        items=[('CONVEX_HULL', "Convex Hull", "The convex hull of the proxy (simulation geometry 3)"),
               ('MESH', "Mesh", "The proxy's mesh as it is, concave (simulation geometry 6)")])
    display_proxy: PointerProperty(
        name="Display Proxy", type=bpy.types.Object,
        description="What the game shows for this body: its own mesh is then collision only")
    optimization: FloatProperty(name="Optimization Level", default=0.5, min=0.0, max=1.0)
    unyielding: BoolProperty(name="Unyielding", default=False)
    plane: BoolProperty(name="Infinite Plane", default=False,
                        description="The game's plane body (normal local +Y), which Blender has not")


class GmfScenePhysics(bpy.types.PropertyGroup):
    world_scale: FloatProperty(name="World Scale", default=39.37, precision=4)
    tolerance: FloatProperty(name="Tolerance", default=0.0999998, precision=6)
    resolver: IntProperty(name="Resolver", default=3)
    updates: IntProperty(name="Updates per Step", default=1)
    deactivator: BoolProperty(name="Deactivator", default=True)
    short_frequency: FloatProperty(name="Short Frequency", default=5.0)
    long_frequency: FloatProperty(name="Long Frequency", default=0.1)
    drag: BoolProperty(name="Drag", default=False)
    linear_drag: FloatProperty(name="Linear Drag", default=0.0)
    angular_drag: FloatProperty(name="Angular Drag", default=0.0)
    fast_subspace: BoolProperty(name="Fast Subspace", default=True)
    threshold: FloatProperty(name="Solver Threshold", default=10.0)


SCENE_FIELDS = (  # panel field, record tag, text of a bool or a number
    ("world_scale", "*WORLDSCALE"), ("tolerance", "*SIMTOLERANCE"), ("resolver", "*RESOLVER"),
    ("updates", "*UPDATES_PER_TIMESTEP"), ("deactivator", "*INCLUDE_DEACTIVATOR"),
    ("short_frequency", "*SHORTFREQ"), ("long_frequency", "*LONGFREQ"), ("drag", "*INCLUDE_DRAG"),
    ("linear_drag", "*LINEAR_DRAG"), ("angular_drag", "*ANGULAR_DRAG"), ("fast_subspace", "*USE_FAST_SUBSPACE"),
)


def field_text(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    return real_text(v)


def field_value(prop_type, text):
    n = numbers(text)
    if not n:
        return None
    if prop_type == 'BOOLEAN':
        return n[0] != 0
    if prop_type == 'INT':
        return int(n[0])
    return n[0]


class GMF_PT_object_physics(bpy.types.Panel):
    bl_label = "GMF Physics"
    bl_space_type = 'PROPERTIES'
    bl_region_type = 'WINDOW'
    bl_context = "physics"

    @classmethod
    def poll(cls, context):
        return context.object is not None and context.object.type == 'MESH'

    def draw(self, context):
        layout = self.layout
        obj = context.object
        if obj.rigid_body is None:
            layout.label(text="No rigid body: Object > Rigid Body > Add Active (or Passive)")
            return
        p = obj.gmf_physics
        layout.use_property_split = True
        geometry, _ = geometry_of(obj)
        layout.label(text="Game geometry %s: %s" % (geometry, GEOMETRY_NAMES[geometry]))
        layout.prop(p, "collision_proxy")
        row = layout.row()
        row.enabled = p.collision_proxy is not None
        row.prop(p, "proxy_shape")
        layout.prop(p, "display_proxy")
        layout.prop(obj.rigid_body, "use_start_deactivated", text="Inactive (Waits to Be Hit)")
        layout.prop(p, "optimization")
        layout.prop(p, "unyielding")
        if p.plane:
            layout.label(text="The game's infinite plane (normal local +Y)")
        if not any(obj.rigid_body.collision_collections):
            layout.label(text="A zone: collides with nothing (every Collision Collection off)")


class GMF_PT_scene_physics(bpy.types.Panel):
    bl_label = "GMF Physics"
    bl_space_type = 'PROPERTIES'
    bl_region_type = 'WINDOW'
    bl_context = "scene"

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        p = context.scene.gmf_physics
        layout.label(text="Gravity: the scene's (Scene > Gravity)")
        for name, _ in SCENE_FIELDS:
            layout.prop(p, name)
        layout.prop(p, "threshold")


classes = (GmfBodyPhysics, GmfScenePhysics, GMF_PT_object_physics, GMF_PT_scene_physics)


def register():
    for c in classes:
        bpy.utils.register_class(c)
    bpy.types.Object.gmf_physics = PointerProperty(type=GmfBodyPhysics)
    bpy.types.Scene.gmf_physics = PointerProperty(type=GmfScenePhysics)


def unregister():
    del bpy.types.Scene.gmf_physics
    del bpy.types.Object.gmf_physics
    for c in reversed(classes):
        bpy.utils.unregister_class(c)


# ---- Blender's rigid bodies ----------------------------------------------------------------------
def ensure_world(scene):
    if scene.rigidbody_world is None:
        with bpy.context.temp_override(scene=scene):
            bpy.ops.rigidbody.world_add()
    world = scene.rigidbody_world
    if world.collection is None:
        world.collection = bpy.data.collections.new("RigidBodyWorld")
    if world.constraints is None:
        world.constraints = bpy.data.collections.new("RigidBodyConstraints")
    return world


def with_active(obj, call):
    """Runs an operator on obj as the view layer's active object: the rigid-body operators take that
    one, whatever a context override says."""
    layer = bpy.context.view_layer
    before = layer.objects.active
    layer.objects.active = obj
    try:
        call()
    finally:
        layer.objects.active = before


def add_body(scene, obj, kind='ACTIVE'):
    """A rigid body on a mesh object, through the operator (the API has no other way to)."""
    ensure_world(scene)
    if obj.rigid_body is None:
        with_active(obj, lambda: bpy.ops.rigidbody.object_add(type=kind))
    if obj.rigid_body is None:
        raise RuntimeError("Blender made no rigid body on %s" % obj.name)
    obj.rigid_body.type = kind
    return obj.rigid_body


def add_constraint(scene, empty, kind):
    ensure_world(scene)
    if empty.rigid_body_constraint is None:
        with_active(empty, lambda: bpy.ops.rigidbody.constraint_add(type=kind))
    if empty.rigid_body_constraint is None:
        raise RuntimeError("Blender made no rigid-body constraint on %s" % empty.name)
    empty.rigid_body_constraint.type = kind
    return empty.rigid_body_constraint


def helper_collection(scene, name, hidden):
    c = bpy.data.collections.get(name)
    if c is None or name not in scene.collection.children:
        c = bpy.data.collections.new(name)
        scene.collection.children.link(c)
    c.hide_render = True
    if hidden:
        c.hide_viewport = False
        layer = layer_of(bpy.context.view_layer.layer_collection, c) if bpy.context.scene == scene else None
        if layer is not None:
            layer.hide_viewport = True
    return c


def new_empty(scene, name, kind, collection_name, matrix, size):
    taken = bpy.data.objects.get(name)
    if taken is not None and hasattr(taken.get("gmf"), "get") and "physics" in taken.get("gmf"):
        taken.name = name + " frame"  # gmfkit's frame for other readers gives the name to the constraint
    empty = bpy.data.objects.new(name, None)
    empty.empty_display_type = 'SINGLE_ARROW' if kind == "hinge" else 'PLAIN_AXES'
    empty.empty_display_size = size
    empty[HELPER] = kind
    helper_collection(scene, collection_name, kind == "pair").objects.link(empty)
    empty.matrix_world = matrix
    return empty


def mesh_in_place_of(empty):
    """A mesh object without geometry standing for an empty: only mesh objects take a rigid body."""
    obj = bpy.data.objects.new(empty.name + " body", bpy.data.meshes.new(empty.name))
    for key in empty.keys():
        obj[key] = empty[key]
    obj.parent = empty.parent
    obj.matrix_parent_inverse = empty.matrix_parent_inverse.copy()
    obj.matrix_basis = empty.matrix_basis.copy()
    for c in empty.users_collection:
        c.objects.link(obj)
    for child in list(empty.children):
        inverse = child.matrix_parent_inverse.copy()
        child.parent = obj
        child.matrix_parent_inverse = inverse
    name = empty.name
    bpy.data.objects.remove(empty, do_unlink=True)
    obj.name = name
    return obj


def shape_helper(obj):
    return next((c for c in obj.children if c.get(HELPER) == "shape"), None)


def sync_proxy(obj):
    """The body's collision proxy as Blender holds one: a child body of a COMPOUND parent, sharing the
    proxy's mesh, in the body's frame."""
    scene = bpy.context.scene
    proxy = obj.gmf_physics.collision_proxy
    helper = shape_helper(obj)
    if proxy is None:
        if helper is not None:
            bpy.data.objects.remove(helper, do_unlink=True)
        if obj.rigid_body.collision_shape == 'COMPOUND':
            obj.rigid_body.collision_shape = 'CONVEX_HULL'
        return None
    if helper is None:
        helper = bpy.data.objects.new(obj.name + " collision", proxy.data)
        helper[HELPER] = "shape"
        helper_collection(scene, SHAPES_COLLECTION, True).objects.link(helper)
        helper.parent = obj
        helper.matrix_parent_inverse = Matrix.Identity(4)
        helper.matrix_basis = Matrix.Identity(4)
    helper.data = proxy.data
    rb = add_body(scene, helper, obj.rigid_body.type)
    rb.collision_shape = obj.gmf_physics.proxy_shape
    rb.mesh_source = 'BASE'
    copy_collisions(obj, helper)
    obj.rigid_body.collision_shape = 'COMPOUND'
    return helper


def copy_collisions(source, target):
    target.rigid_body.collision_collections = list(source.rigid_body.collision_collections)
    target.rigid_body.friction = source.rigid_body.friction
    target.rigid_body.restitution = source.rigid_body.restitution


# ---- the extension in the glTF ---------------------------------------------------------------------
RIGID_BODIES = "KHR_physics_rigid_bodies"
IMPLICIT_SHAPES = "KHR_implicit_shapes"
NODE_TAG = "gmf_node"  # each node's index, on its object for the time of the import


def read_glb(path):
    import struct
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"glTF":
        with open(path, encoding="utf-8") as f:
            return json.load(f), None
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != 0x4E4F534A:
        raise RuntimeError("%s: its first chunk is not JSON" % path)
    return json.loads(data[20:20 + length].decode("utf-8")), data[20 + length:]


def tag_nodes(path):
    """The glTF gmfkit export wrote, as JSON; the file is rewritten with each node's index in its extras,
    so that the objects Blender's importer makes of the nodes can be told (Blender renames clashes)."""
    import struct
    doc, rest = read_glb(path)
    tagged = json.loads(json.dumps(doc))
    for i, node in enumerate(tagged.get("nodes", [])):
        extras = node.get("extras")
        if extras is None:
            node["extras"] = extras = {}
        if isinstance(extras, dict):
            extras[NODE_TAG] = i
    text = json.dumps(tagged, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    if rest is None:
        with open(path, "wb") as f:
            f.write(text)
    else:
        with open(path, "wb") as f:
            f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + len(rest)))
            f.write(struct.pack("<II", len(text), 0x4E4F534A))
            f.write(text)
            f.write(rest)
    return doc


# glTF's (x, y, z) is Blender's (x, −z, y) (Blender's importer, Y up): a turn, which keeps angles.
GLTF_TO_BLENDER = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))
BLENDER_TO_GLTF = GLTF_TO_BLENDER.inverted()


def node_matrix(node):
    if "matrix" in node:
        m = node["matrix"]
        return Matrix([[m[c * 4 + r] for c in range(4)] for r in range(4)])
    t = node.get("translation", [0, 0, 0])
    r = node.get("rotation", [0, 0, 0, 1])
    s = node.get("scale", [1, 1, 1])
    from mathutils import Quaternion
    return Matrix.Translation(t) @ Quaternion((r[3], r[0], r[1], r[2])).to_matrix().to_4x4() @ \
        Matrix.Diagonal((s[0], s[1], s[2], 1.0))


def node_worlds(doc):
    """Each node's world matrix in glTF's frame, and each node's parent (-1 at the top)."""
    nodes = doc.get("nodes", [])
    parent = [-1] * len(nodes)
    for i, n in enumerate(nodes):
        for c in n.get("children", []):
            if 0 <= c < len(nodes):
                parent[c] = i
    world = [None] * len(nodes)
    for i in range(len(nodes)):
        chain, k = [], i
        while k >= 0 and world[k] is None and k not in chain:
            chain.append(k)
            k = parent[k]
        m = world[k] if k >= 0 and world[k] is not None else Matrix.Identity(4)
        for k in reversed(chain):
            m = m @ node_matrix(nodes[k])
            world[k] = m
    return world, parent


def rigid_of(node):
    ext = node.get("extensions", {}).get(RIGID_BODIES) if isinstance(node.get("extensions"), dict) else None
    return ext if isinstance(ext, dict) else {}


def mark_of(idblock_or_node):
    block = idblock_or_node.get("extras", {}).get("gmf") if isinstance(idblock_or_node, dict) else \
        idblock_or_node.get("gmf")
    v = block.get("physics") if hasattr(block, "get") else None
    return v if isinstance(v, str) else None


def mark_name(idblock):
    block = idblock.get("gmf")
    v = block.get("name") if hasattr(block, "get") else None
    return v if isinstance(v, str) else None


# ---- import: the extension to Blender -------------------------------------------------------------
def by_carried_name(objects):
    """Objects by the name their record carries (Blender may have renamed them)."""
    out = {}
    for o in objects:
        out.setdefault(carried_name(o), o)
    return out


def take_node_tags(objects):
    """Objects by the glTF node each stands for; the tags leave the objects."""
    out = {}
    for o in objects:
        if NODE_TAG in o.keys():
            out[int(o[NODE_TAG])] = o
            del o[NODE_TAG]
    return out


def after_import(context, objects, doc):
    """Blender's physics from the extension gmfkit export wrote (and, for what it has no place for, the
    records the scene carries); returns a summary for the report."""
    scene = context.scene
    of_node = take_node_tags(objects)
    records = Records(scene.get("gmf"))
    top = doc.get("extensions", {}).get(RIGID_BODIES) if doc else None
    nodes = doc.get("nodes", []) if doc else []
    if not isinstance(top, dict) and not any(rigid_of(n) for n in nodes):
        return "no physics"
    top = top if isinstance(top, dict) else {}
    shapes = doc.get("extensions", {}).get(IMPLICIT_SHAPES, {}).get("shapes", [])
    materials = top.get("physicsMaterials", [])
    filters = top.get("collisionFilters", [])
    joints = top.get("physicsJoints", [])
    world, parent = node_worlds(doc)
    size = model_size(objects)
    ensure_world(scene)
    w = scene.rigidbody_world
    w.point_cache.frame_start = scene.frame_start
    w.point_cache.frame_end = max(w.point_cache.frame_end, scene.frame_start + 250)
    simulation_to_scene(scene, records)
    carried = {value(b, "*NODE_NAME"): b for b, _ in reversed(records.bodies())}
    # The objects that show each mesh, the body's own node first (the extension's collider rule).
    shown_by = {}
    for i, n in enumerate(nodes):
        o = of_node.get(i)
        if "mesh" in n and o is not None and o.type == 'MESH' and mark_of(n) is None:
            shown_by.setdefault(n["mesh"], o)
    body_of = {}  # node index -> Blender object holding its body
    moving = set()
    for i, n in enumerate(nodes):
        ext = rigid_of(n)
        if not any(k in ext for k in ("motion", "collider", "trigger")):
            continue
        o = of_node.get(i)
        if o is None:
            continue
        if o.type == 'EMPTY':
            o = mesh_in_place_of(o)
            of_node[i] = o
        if o.type != 'MESH':
            continue
        motion = ext.get("motion")
        if isinstance(motion, dict) and not motion.get("isKinematic") and motion.get("mass", 1) > 0:
            moving.add(i)
        body_of[i] = o
    # An empty made a mesh object is another object: the list holds the living ones.
    objects = [o for o in alive(objects)] + [o for o in body_of.values() if o not in objects]
    named = by_carried_name(objects)
    made = 0
    for i, o in body_of.items():
        ext = rigid_of(nodes[i])
        group_above = next((a for a in ancestors(i, parent) if a in body_of), None)
        part = "motion" not in ext and group_above in moving and not any(
            k in rigid_of(nodes[group_above]) for k in ("collider", "trigger"))
        body_to_blender(scene, o, nodes[i], ext, part, shapes, materials, shown_by,
                        carried.get(carried_name(o)), named)
        made += 1
    # Each compound group collides as its parts, and weighs what they weigh together.
    node_of_body = {o: i for i, o in body_of.items()}
    for i, o in body_of.items():
        parts = [c for c in o.children if c in node_of_body and "motion" not in rigid_of(nodes[node_of_body[c]])]
        if parts and not any(k in rigid_of(nodes[i]) for k in ("collider", "trigger")):
            o.rigid_body.collision_shape = 'COMPOUND'
            share = o.rigid_body.mass / len(parts) if o.rigid_body.type == 'ACTIVE' else 0
            for c in parts:
                rec = carried.get(carried_name(c))
                m = (numbers(value(rec, "*MASS")) or [0])[0] if rec is not None else 0
                c.rigid_body.type = o.rigid_body.type
                if c.rigid_body.type == 'ACTIVE':
                    c.rigid_body.mass = m if m > 0 else share
    # The joints: hinges, and the pairs that do not collide.
    apart = []
    hinges = 0
    for i, n in enumerate(nodes):
        joint = rigid_of(n).get("joint")
        if not isinstance(joint, dict):
            continue
        k = joint.get("connectedNode", -1)
        b1 = next((a for a in [i] + list(ancestors(i, parent)) if a in body_of), None)
        b2 = next((a for a in [k] + list(ancestors(k, parent)) if a in body_of), None) if 0 <= k < len(nodes) else None
        if b1 is None or b2 is None:
            continue
        o1, o2 = body_of[b1], body_of[b2]
        if not joint.get("enableCollision", False) and o1 != o2:
            apart.append((o1, o2))
        kind = joints[joint["joint"]] if 0 <= joint.get("joint", -1) < len(joints) else {}
        free = hinge_axis(kind.get("limits", []))
        if free is None:
            continue
        axis, limit = free
        name = mark_name(of_node[i]) if i in of_node and mark_of(of_node[i]) == "hinge" else n.get("name") or "Hinge"
        # The joint's frame in Blender's world: glTF's local +Y is the empty's local +Z, its +X the
        # empty's +X (Blender's importer turns each node so); the free axis is the empty's Z.
        m = GLTF_TO_BLENDER @ world[i]
        z = m.col[axis].xyz
        x = m.col[0 if axis != 0 else 2].xyz
        hinge_to_blender(scene, name, o1, o2, frame_with_z(m.translation, z, x), limit,
                         joint.get("enableCollision", False), size)
        hinges += 1
    # Pairs the collision filters keep apart: A and B collide unless one's filter shuts the other out.
    systems = {}
    for i, o in body_of.items():
        ext = rigid_of(nodes[i])
        use = ext.get("collider") or ext.get("trigger") or {}
        f = use.get("collisionFilter")
        if isinstance(f, int) and 0 <= f < len(filters):
            systems[o] = filters[f]
    filtered = list(systems.items())
    for x, (a, fa) in enumerate(filtered):
        for b, fb in filtered[x + 1:]:
            if shuts_out(fa, fb) or shuts_out(fb, fa):
                apart.append((a, b))
    # The game's other constraints (wheels, point-to-point), which the extension has no joint for, from
    # the records the scene carries.
    named = by_carried_name([o for o in scene.objects if o.get(HELPER) is None])
    points = 0
    for keyword, record in records.constraints():
        if keyword == "*GMID_HAVOK_HINGE_CONSTRAINT":
            continue
        empty = constraint_to_blender(scene, keyword, record, named, size)
        if empty is not None:
            empty["gmf_record"] = value(record, "*NODE_NAME")
            points += empty.rigid_body_constraint.type == 'POINT'
    generic = 0
    keys = {frozenset(p) for p in apart}
    done = set()
    for a, b in apart:
        key = frozenset((a, b))
        if key in done:
            continue
        done.add(key)
        constraint = next((o for o in scene.objects if o.rigid_body_constraint is not None and
                           frozenset((o.rigid_body_constraint.object1, o.rigid_body_constraint.object2)) == key), None)
        if constraint is not None:
            constraint.rigid_body_constraint.disable_collisions = True
        else:
            pair_constraint(scene, a, b, size)
            generic += 1
    for o in scene.objects:
        c = o.rigid_body_constraint
        if c is not None and o.get(HELPER) in ("point", "constraint"):
            c.disable_collisions = frozenset((c.object1, c.object2)) in keys
    # gmfkit's own frames (a hinge's two ends, a pair's joint) are no objects of the file: Blender's
    # constraints stand for them.
    for i, o in list(of_node.items()):
        if mark_of(nodes[i]) in ("hinge", "hinge end", "pair") and o.name in bpy.data.objects:
            bpy.data.objects.remove(o, do_unlink=True)
    return "%d rigid bodies, %d hinges, %d point-to-point, %d disabled pairs as generic constraints" % (
        made, hinges, points, generic)


def hinge_to_blender(scene, name, o1, o2, frame, limit, collide, size):
    """A hinge of the extension as Blender's: an empty whose local Z is the axis, at the joint's frame
    (in Blender's world); limit is glTF's (min, max) about that axis, or None."""
    empty = new_empty(scene, name, "hinge", CONSTRAINTS_COLLECTION, frame, size * 0.2)
    empty["gmf_record"] = name
    c = add_constraint(scene, empty, 'HINGE')
    c.object1, c.object2 = o1, o2
    c.disable_collisions = not collide
    if limit is not None:
        # glTF's frame is the game's reflected, and Blender's hinge measures its first body against its
        # second the other way round: Blender holds glTF's [min, max] as [−max, −min], the game's own
        # range (swung in scripts/blender_physics.py).
        c.use_limit_ang_z = True
        c.limit_ang_z_lower, c.limit_ang_z_upper = -limit[1], -limit[0]
    return empty


def alive(objects):
    for o in objects:
        try:
            o.name
        except ReferenceError:
            continue
        yield o


def shuts_out(fa, fb):
    """Whether filter fa keeps its body from colliding with fb's."""
    theirs = set(fb.get("collisionSystems", []))
    if set(fa.get("notCollideWithSystems", [])) & theirs:
        return True
    return "collideWithSystems" in fa and not set(fa["collideWithSystems"]) & theirs


def hinge_axis(limits):
    """(axis, (min, max) or None) of a joint that holds one angular axis free and all else fixed; None
    for any other joint."""
    locked = set()
    linear = set()
    limit, limited = None, None
    for l in limits:
        bounded = "min" in l and "max" in l and l["min"] == 0 and l["max"] == 0
        if "linearAxes" in l and bounded:
            linear.update(l["linearAxes"])
        for a in l.get("angularAxes", []):
            if bounded:
                locked.add(a)
            elif len(l["angularAxes"]) == 1:
                limited, limit = a, (l.get("min", -math.pi), l.get("max", math.pi))
    free = [a for a in (0, 1, 2) if a not in locked]
    if linear != {0, 1, 2} or len(free) != 1:
        return None
    return free[0], (limit if limited == free[0] else None)


def ancestors(i, parent):
    seen = set()
    while 0 <= i < len(parent) and parent[i] >= 0 and parent[i] not in seen:
        i = parent[i]
        seen.add(i)
        yield i


def model_size(objects):
    size = 0.0
    for o in objects:
        if o.name in bpy.data.objects and o.type == 'MESH':
            size = max(size, max(o.dimensions))
    return size or 1.0


def simulation_to_scene(scene, records):
    sim = records.simulation
    p = scene.gmf_physics
    if sim is not None:
        g = numbers(value(sim, "*GRAVITY"))
        if len(g) == 3:
            # The gravity as the game holds it, in Blender's axes; the world scale is the game's units
            # per metre for its solver and changes nothing of the model's own units.
            scene.use_gravity = True
            scene.gravity = to_blender(g)
        for name, tag in SCENE_FIELDS:
            v = field_value(p.bl_rna.properties[name].type, value(sim, tag))
            if v is not None:
                setattr(p, name, v)
    solvers = records.kind("*GMID_HAVOK_CONSTRAINTSOLVER")
    if solvers:
        v = numbers(value(solvers[0], "*THRESHOLD"))
        if v:
            p.threshold = v[0]


def body_to_blender(scene, obj, node, ext, part, shapes, materials, shown_by, record, named):
    """One node's body as Blender's: its motion, collider or trigger, material; the panel's fields from
    its carried record."""
    motion = ext.get("motion")
    moving = isinstance(motion, dict) and not motion.get("isKinematic") and motion.get("mass", 1) > 0
    rb = add_body(scene, obj, 'ACTIVE' if moving or part else 'PASSIVE')
    if moving:
        rb.mass = motion.get("mass", 1.0)
    rb.mesh_source = 'BASE'
    use = ext.get("collider") if isinstance(ext.get("collider"), dict) else ext.get("trigger")
    use = use if isinstance(use, dict) else {}
    k = use.get("physicsMaterial")
    if "collider" in ext and isinstance(k, int) and 0 <= k < len(materials):
        m = materials[k]
        rb.friction = m.get("dynamicFriction", m.get("staticFriction", 0.5))
        rb.restitution = m.get("restitution", 0.0)
    elif record is not None:  # a trigger has no material: the carried text
        rb.friction = (numbers(value(record, "*FRICTION")) or [0.5])[0]
        rb.restitution = (numbers(value(record, "*ELASTICITY")) or [0.0])[0]
    if "trigger" in ext:
        rb.collision_collections = [False] * 20
    p = obj.gmf_physics
    if record is not None:
        p.optimization = (numbers(value(record, "*OPTIMIZATION_LEVEL")) or [0.5])[0]
        p.unyielding = value(record, "*UNYIELDING").strip() == "1"
        display = named.get(value(record, "*DISPLAY_PROXY_NAME"))
        if value(record, "*USE_DISPLAY_PROXY").strip() == "1" and display is not None:
            p.display_proxy = display
            follow(display, obj)
        if value(record, "*INACTIVE").strip() == "1":
            rb.use_deactivation = True
            rb.use_start_deactivated = True
    geometry = use.get("geometry") if isinstance(use.get("geometry"), dict) else {}
    shape = geometry.get("shape")
    if isinstance(shape, int) and 0 <= shape < len(shapes):
        kind = shapes[shape].get("type")
        p.plane = kind == "plane"
        rb.collision_shape = {"box": 'BOX', "sphere": 'SPHERE', "capsule": 'CAPSULE',
                              "cylinder": 'CYLINDER'}.get(kind, 'BOX')
    elif "mesh" in geometry:
        hull = bool(geometry.get("convexHull"))
        shown = obj if node.get("mesh") == geometry["mesh"] and mark_of(node) is None else shown_by.get(geometry["mesh"])
        if shown is None or shown == obj:
            rb.collision_shape = 'CONVEX_HULL' if hull else 'MESH'
        elif part:
            # A compound's part collides as a part: Blender nests no compounds, so a part's proxy is
            # named in the panel and its own mesh's hull stands for it.
            p["collision_proxy"] = shown
            p["proxy_shape"] = 0 if hull else 1
            rb.collision_shape = 'CONVEX_HULL'
        else:
            # Set without the update, which would run before the shape is chosen.
            p["proxy_shape"] = 0 if hull else 1
            p["collision_proxy"] = shown
            sync_proxy(obj)
    else:
        rb.collision_shape = 'CONVEX_HULL'
    if len(obj.data.vertices) == 0 and rb.collision_shape not in ('COMPOUND',) and p.collision_proxy is None:
        rb.collision_shape = 'BOX'


FOLLOW = "GMF display proxy"


def follow(display, body):
    """What the game shows of a body moves with it when Blender plays the simulation: a Child Of
    constraint that changes nothing where the body stands at the first frame."""
    if display == body or display.rigid_body is not None or display in body.children_recursive or \
            body in display.children_recursive or display.constraints.get(FOLLOW) is not None:
        return
    c = display.constraints.new('CHILD_OF')
    c.name = FOLLOW
    c.target = body
    c.inverse_matrix = body.matrix_world.inverted()


def constraint_to_blender(scene, keyword, record, named, size):
    """A constraint the extension has no joint for, from its carried record, as the closest of
    Blender's: a wheel as a hinge about its spin axis, a point-to-point as POINT; the dashpots stay
    carried (Blender has no angular spring between two frames)."""
    kind = keyword[len("*GMID_HAVOK_"):]
    b1, b2 = named.get(value(record, "*BODY1")), named.get(value(record, "*BODY2"))
    if b1 is None or b2 is None or b1.rigid_body is None or b2.rigid_body is None:
        return None
    name = value(record, "*NODE_NAME") or kind.lower()
    if kind == "POINTTOPOINT":
        local = [numbers(line) for line in line_list(record, "(")]
        body = find_body(scene, b1)
        body_tm = blocks(body, "*NODE_TM") if body else []
        place = game_matrix(body_tm[0]) if body_tm else None
        place = place if place is not None else b1.matrix_world
        pivot = place @ to_blender(local[0]) if local and len(local[0]) == 3 else place.translation
        empty = new_empty(scene, name, "point", CONSTRAINTS_COLLECTION, Matrix.Translation(pivot), size * 0.1)
        c = add_constraint(scene, empty, 'POINT')
    elif kind == "WHEEL_CONSTRAINT":
        point, axis = numbers(value(record, "*POINT")), numbers(value(record, "*AXIS2"))
        if len(point) != 3 or len(axis) != 3:
            return None
        empty = new_empty(scene, name, "constraint", CONSTRAINTS_COLLECTION,
                          frame_with_z(to_blender(point), to_blender(axis)), size * 0.2)
        c = add_constraint(scene, empty, 'HINGE')
    else:
        return None
    c.object1, c.object2 = b1, b2
    c.disable_collisions = True
    return empty


def find_body(scene, obj):
    records = Records(scene.get("gmf"))
    name = carried_name(obj)
    return next((b for b, _ in records.bodies() if value(b, "*NODE_NAME") == name), None)


def carried_name(obj):
    """The name of the object's record (Blender may have renamed it); a body node of gmfkit's own, the
    name of its body."""
    block = obj.get("gmf")
    if not hasattr(block, "get"):
        return obj.name
    if block.get("physics") == "body" and isinstance(block.get("name"), str):
        return block["name"]
    name = block.get("*NODE_NAME")
    return name if isinstance(name, str) else obj.name


def pair_constraint(scene, a, b, size):
    empty = new_empty(scene, "%s | %s" % (a.name, b.name), "pair", PAIRS_COLLECTION,
                      Matrix.Translation((a.matrix_world.translation + b.matrix_world.translation) / 2), size * 0.05)
    c = add_constraint(scene, empty, 'GENERIC')
    c.object1, c.object2 = a, b
    c.disable_collisions = True
    return empty


# ---- export: Blender to the extension -------------------------------------------------------------
def before_export(context):
    """Takes the helpers out of the scene for the glTF exporter, at the simulation's first frame (a
    played scene would otherwise be written where the bodies fell to); returns what puts them back."""
    scene = context.scene
    frame = scene.frame_current
    if frame != scene.frame_start:
        scene.frame_set(scene.frame_start)
    taken, parented, muted = [], [], []
    # The glTF exporter writes where objects stand: a display proxy where it stands, not followed.
    for o in scene.objects:
        c = o.constraints.get(FOLLOW)
        if c is not None and not c.mute:
            c.mute = True
            muted.append(c)
    if muted:
        context.view_layer.update()
    for o in list(scene.objects):
        # A constraint's empty is no object of the game's file (the extension's joint stands for it).
        if o.get(HELPER) is not None or (o.type == 'EMPTY' and o.rigid_body_constraint is not None):
            # The exporter walks children too, linked or not.
            if o.parent is not None:
                parented.append((o, o.parent, o.matrix_parent_inverse.copy(), o.matrix_basis.copy()))
                o.parent = None
            for c in list(o.users_collection):
                c.objects.unlink(o)
                taken.append((c, o))

    def restore():
        for c, o in taken:
            if o.name not in c.objects:
                c.objects.link(o)
        for o, parent, inverse, basis in parented:
            o.parent = parent
            o.matrix_parent_inverse = inverse
            o.matrix_basis = basis
        for c in muted:
            c.mute = False
        if scene.frame_current != frame:
            scene.frame_set(frame)
    return restore


def is_body(o):
    return o.rigid_body is not None and o.get(HELPER) is None and o.type == 'MESH'


def compound_part(o):
    return o.parent is not None and o.parent.rigid_body is not None and \
        o.parent.rigid_body.collision_shape == 'COMPOUND' and o.parent.get(HELPER) is None and \
        o.parent.gmf_physics.collision_proxy is None


def copies(objects):
    """Objects Blender copied with their records' claim (gmfkit import makes their records)."""
    claims = {}
    for o in objects:
        block = o.get("gmf")
        place = block.get("object") if hasattr(block, "get") else None
        if isinstance(place, str):
            claims.setdefault(place, []).append(o)
    out = set()
    for claimed in claims.values():
        if len(claimed) > 1:
            original = next((o for o in claimed if o.name == carried_name(o)), claimed[0])
            out.update(o for o in claimed if o is not original)
    return out


def geometry_of(o):
    """*SIMULATION_GEOMETRY and *GEOMETRY_PROXY_NAME of a body as Blender holds it."""
    rb, p = o.rigid_body, o.gmf_physics
    if p.collision_proxy is not None:
        return ("3" if p.proxy_shape == 'CONVEX_HULL' else "6"), carried_name(p.collision_proxy)
    shape = {'BOX': "0", 'SPHERE': "1", 'MESH': "5"}.get(rb.collision_shape, "2")
    return shape, NULL


def f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def gltf_matrix(m):
    """A Blender matrix of glTF's frame as glTF's column-major list."""
    return [f32(m[r][c]) if abs(m[r][c]) > 1e-12 else 0.0 for c in range(4) for r in range(4)]


class KhrWriter:
    """The extension, written from Blender's rigid bodies and constraints into the glTF Blender wrote."""

    def __init__(self, doc):
        self.doc = doc
        self.nodes = doc.setdefault("nodes", [])
        self.index = {n.get("name"): i for i, n in reversed(list(enumerate(self.nodes)))}
        self.world, self.parent = node_worlds(doc)
        self.materials, self.material_of = [], {}
        self.shapes, self.joints, self.filters = [], [], []

    def node_of(self, o):
        return self.index.get(o.name) if o is not None else None

    def material(self, rb):
        key = (f32(rb.friction), f32(rb.restitution))
        if key not in self.material_of:
            self.material_of[key] = len(self.materials)
            self.materials.append({"staticFriction": key[0], "dynamicFriction": key[0], "restitution": key[1]})
        return self.material_of[key]

    def shape(self, kind, o):
        d = o.dimensions
        if kind == "box":
            s = {"type": "box", "box": {"size": [max(f32(d.x), 1e-6), max(f32(d.z), 1e-6), max(f32(d.y), 1e-6)]}}
        elif kind == "sphere":
            s = {"type": "sphere", "sphere": {"radius": max(f32(max(d) / 2), 1e-6)}}
        else:
            s = {"type": kind, kind: {}}
        self.shapes.append(s)
        return len(self.shapes) - 1

    def geometry(self, o, i):
        rb, p = o.rigid_body, o.gmf_physics
        if p.plane:
            return {"shape": self.shape("plane", o)}
        proxy = self.node_of(p.collision_proxy)
        if proxy is not None and "mesh" in self.nodes[proxy]:
            return {"mesh": self.nodes[proxy]["mesh"], "convexHull": p.proxy_shape == 'CONVEX_HULL'} \
                if p.proxy_shape == 'CONVEX_HULL' else {"mesh": self.nodes[proxy]["mesh"]}
        if rb.collision_shape in ('BOX', 'SPHERE') and "mesh" in self.nodes[i]:
            return {"shape": self.shape(rb.collision_shape.lower(), o)}
        if "mesh" not in self.nodes[i]:
            return None
        if rb.collision_shape == 'MESH':
            return {"mesh": self.nodes[i]["mesh"]}
        return {"mesh": self.nodes[i]["mesh"], "convexHull": True}

    def add_node(self, name, parent, world, mark):
        local = self.world[parent].inverted_safe() @ world
        self.nodes.append({"name": name, "matrix": gltf_matrix(local), "extras": {"gmf": mark}})
        k = len(self.nodes) - 1
        self.nodes[parent].setdefault("children", []).append(k)
        self.world.append(self.world[parent] @ node_matrix(self.nodes[k]))
        self.parent.append(parent)
        return k

    def write(self, bodies, constraints):
        ext = {}  # node index -> its KHR_physics_rigid_bodies
        of = {}
        for o in bodies:
            i = self.node_of(o)
            if i is not None:
                of[o] = i
        # Which nodes move (a fixed body below one must not become a part of it).
        moving = {i for o, i in of.items() if o.rigid_body.type == 'ACTIVE' and not compound_part(o)}
        colliding = {}
        for o, i in of.items():
            rb = o.rigid_body
            e = ext.setdefault(i, {})
            geometry = self.geometry(o, i) if rb.collision_shape != 'COMPOUND' or o.gmf_physics.collision_proxy \
                else None
            if geometry is not None:
                if any(rb.collision_collections):
                    e["collider"] = {"geometry": geometry, "physicsMaterial": self.material(rb)}
                else:
                    e["trigger"] = {"geometry": geometry}
                colliding[o] = e.get("collider") or e["trigger"]
            if compound_part(o):
                continue  # it moves with its group
            if rb.type == 'ACTIVE':
                e["motion"] = {"mass": f32(rb.mass)}
            elif geometry is None or any(a in moving for a in ancestors(i, self.parent)):
                e["motion"] = {"isKinematic": True}
        # The constraints: hinges as joints, and the pairs that do not collide.
        apart = []
        for empty in constraints:
            c = empty.rigid_body_constraint
            a, b = of.get(c.object1), of.get(c.object2)
            if a is None or b is None or a == b:
                continue
            if c.type == 'HINGE' and empty.get(HELPER) in (None, "hinge"):
                name = empty.get("gmf_record", empty.name)
                m = empty.matrix_world
                # The hinge turns about the empty's local Z: glTF's local +Y of the joint's frame.
                frame = BLENDER_TO_GLTF @ frame_with_z(m.translation, m.col[2].xyz, m.col[0].xyz) @ GLTF_TO_BLENDER
                j = self.add_node(name, a, frame, {"physics": "hinge", "name": name})
                end = self.add_node("%s (%s)" % (name, carried_name(c.object2)), b, frame,
                                    {"physics": "hinge end", "name": name})
                limits = [{"linearAxes": [0, 1, 2], "min": 0.0, "max": 0.0},
                          {"angularAxes": [0, 2], "min": 0.0, "max": 0.0}]
                if c.use_limit_ang_z:
                    limits.append({"angularAxes": [1], "min": -f32(c.limit_ang_z_upper), "max": -f32(c.limit_ang_z_lower)})
                self.joints.append({"limits": limits})
                joint = {"connectedNode": end, "joint": len(self.joints) - 1}
                if not c.disable_collisions:
                    joint["enableCollision"] = True
                ext.setdefault(j, {})["joint"] = joint
            elif c.disable_collisions:
                apart.append((c.object1, c.object2))
        seen = set()
        wanted = {}
        for x, y in apart:
            key = frozenset((x, y))
            if key in seen:
                continue
            seen.add(key)
            if x in colliding and y in colliding:
                wanted.setdefault(x, []).append(y)
                wanted.setdefault(y, []).append(x)
            else:
                name = "%s | %s" % (carried_name(x), carried_name(y))
                a = of[x] if x not in colliding or y in colliding else of[y]
                b = of[y] if a == of[x] else of[x]
                k = self.add_node(name, a, self.world[a], {"physics": "pair", "name": name})
                self.joints.append({"limits": [{"linearAxes": [0, 1, 2]}]})
                ext.setdefault(k, {})["joint"] = {"connectedNode": b, "joint": len(self.joints) - 1}
        for o, others in wanted.items():
            self.filters.append({"collisionSystems": [self.nodes[of[o]]["name"]],
                                 "notCollideWithSystems": sorted({self.nodes[of[p]]["name"] for p in others})})
            colliding[o]["collisionFilter"] = len(self.filters) - 1
        for i, e in ext.items():
            if e:
                self.nodes[i].setdefault("extensions", {})[RIGID_BODIES] = e
        top = {}
        if self.materials:
            top["physicsMaterials"] = self.materials
        if self.filters:
            top["collisionFilters"] = self.filters
        if self.joints:
            top["physicsJoints"] = self.joints
        exts = self.doc.setdefault("extensions", {})
        exts[RIGID_BODIES] = top
        used = self.doc.setdefault("extensionsUsed", [])
        names = [RIGID_BODIES] + ([IMPLICIT_SHAPES] if self.shapes else [])
        if self.shapes:
            exts[IMPLICIT_SHAPES] = {"shapes": self.shapes}
        for n in names:
            if n not in used:
                used.append(n)


def write_panel_fields(context, records, bodies):
    """What the extension has no place for, into the carried records where Blender holds it otherwise
    than the import made it of them: the simulation, the solver's threshold, and each body's inactive,
    optimisation level, unyielding and display proxy. Returns whether any changed, and what the panels
    say that has no record to go into (said to the modder: gmfkit import gives such a body the game's
    defaults)."""
    scene = context.scene
    changed = False
    unsaid = []
    sim = records.simulation
    p = scene.gmf_physics
    if sim is None:
        fields = [p.bl_rna.properties[name].name for name, _ in SCENE_FIELDS + (("threshold", ""),)
                  if field_text(getattr(p, name)) != field_text(p.bl_rna.properties[name].default)]
        if max(abs(a - b) for a, b in zip(scene.gravity, (0, 0, -9.81))) > 1e-6 and \
                max(abs(a - b) for a, b in zip(scene.gravity, to_blender(NEW_GRAVITY))) > 1e-6:
            fields.insert(0, "Gravity")
        if fields and bodies:
            unsaid.append("the scene's %s not written: the model carries no simulation record (gmfkit import "
                          "gives it the game's common settings)" % (", ".join(fields) + (" are" if len(fields) > 1 else " is")))
    else:
        g = numbers(value(sim, "*GRAVITY"))
        if len(g) != 3 or max(abs(a - b) for a, b in zip(scene.gravity, to_blender(g))) > 1e-6 * max(1.0, *map(abs, g)):
            set_value(sim, "*GRAVITY", " ".join(real_text(v) for v in to_game(scene.gravity)))
            changed = True
        for name, tag in SCENE_FIELDS:
            now = getattr(p, name)
            before = field_value(p.bl_rna.properties[name].type, value(sim, tag))
            if before is not None and field_text(now) != field_text(type(now)(before)):
                set_value(sim, tag, field_text(now))
                changed = True
    solvers = records.kind("*GMID_HAVOK_CONSTRAINTSOLVER")
    if solvers:
        before = numbers(value(solvers[0], "*THRESHOLD"))
        if before and field_text(p.threshold) != field_text(before[0]):
            set_value(solvers[0], "*THRESHOLD", field_text(p.threshold))
            changed = True
    named = by_carried_name([o for o in scene.objects if o.get(HELPER) is None])
    carried = {}
    for b, _ in records.bodies():
        carried.setdefault(value(b, "*NODE_NAME"), b)
    skip = copies(list(scene.objects))
    for o in bodies:
        record = carried.get(carried_name(o))
        rb, q = o.rigid_body, o.gmf_physics
        if record is None or o in skip:
            fields = [what for what, set_ in (("display proxy", q.display_proxy is not None),
                                              ("inactive", rb.use_start_deactivated), ("unyielding", q.unyielding),
                                              ("optimisation level", real_text(q.optimization) != "0.5")) if set_]
            if fields:
                unsaid.append("%s: its %s not written: KHR_physics_rigid_bodies has no place for it, and the "
                              "model carries no record of this new body (gmfkit import gives it the game's "
                              "defaults)" % (o.name, ", ".join(fields) + (" are" if len(fields) > 1 else " is")))
            continue

        def put(tag, text, was):
            nonlocal changed
            if text != was:
                set_value(record, tag, text)
                changed = True
        put("*INACTIVE", "1" if rb.use_start_deactivated else "0",
            "1" if value(record, "*INACTIVE").strip() == "1" else "0")
        was = numbers(value(record, "*OPTIMIZATION_LEVEL"))
        if was and real_text(q.optimization) != real_text(was[0]):
            put("*OPTIMIZATION_LEVEL", real_text(q.optimization), None)
        put("*UNYIELDING", "1" if q.unyielding else "0", "1" if value(record, "*UNYIELDING").strip() == "1" else "0")
        shown = named.get(value(record, "*DISPLAY_PROXY_NAME")) if value(record, "*USE_DISPLAY_PROXY").strip() == "1" else None
        if q.display_proxy != shown:
            set_value(record, "*USE_DISPLAY_PROXY", "1" if q.display_proxy else "0")
            set_value(record, "*DISPLAY_PROXY_NAME", carried_name(q.display_proxy) if q.display_proxy else NULL)
            changed = True
    return changed, unsaid


def after_gltf_export(context, gltf, selected_only):
    """Writes the extension into the glTF that Blender's exporter wrote, for gmfkit import, and the
    panel's fields into the records the scene carries; returns warnings for the report."""
    scene = context.scene
    everything = list(scene.objects)
    exported = context.selected_objects if selected_only else everything
    bodies = [o for o in exported if is_body(o)]
    constraints = [o for o in everything if o.rigid_body_constraint is not None and
                   o.rigid_body_constraint.object1 is not None and o.rigid_body_constraint.object2 is not None]
    records = Records(scene.get("gmf"))
    if not bodies and records.collection is None:
        return []
    with open(gltf, encoding="utf-8") as f:
        doc = json.load(f)
    # The panel's fields are Blender's properties, which the exporter writes among the extras.
    for block in doc.get("scenes", []) + doc.get("nodes", []):
        if isinstance(block.get("extras"), dict):
            block["extras"].pop("gmf_physics", None)
            if not block["extras"]:
                del block["extras"]
    KhrWriter(doc).write(bodies, constraints)
    changed, unsaid = write_panel_fields(context, records, bodies)
    if changed:
        scenes = doc.setdefault("scenes", [{}])
        if not scenes:
            scenes.append({})
        scenes[0].setdefault("extras", {})["gmf"] = records.scene
    with open(gltf, "w", encoding="utf-8") as f:
        json.dump(doc, f)
    return unsaid
