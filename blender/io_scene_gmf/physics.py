# The game's physics as Blender's own: rigid bodies on their objects, hinges and the other constraints
# as rigid-body constraints between them, the simulation object as the scene's gravity, and the rest in
# the GMF Physics panel; and, for the export, Blender's rigid bodies, constraints and the panel's fields
# back into the records the glTF carries. Both directions side by side, so that each mapping is read
# once. The records are the Havok blocks of gmfkit's extras scheme (docs/gltf-extras.md): each line a
# key (what stands before its first TAB) and its value text.
import json
import math

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, PointerProperty
from mathutils import Matrix, Vector

CONSTRAINTS_COLLECTION = "GMF constraints"
PAIRS_COLLECTION = "GMF disabled pairs"
SHAPES_COLLECTION = "GMF collision shapes"
# A helper made here (a proxy's collision shape, a constraint's empty) says what it stands for; the
# glTF exporter never sees it.
HELPER = "gmf_helper"
# What the import made of each record, to tell an edit from what Blender merely holds in 32 bits.
IMPORTED = "gmf_imported"
NULL = "(null)"

# The game's common simulation settings, for a model made in Blender (PHYSICS-FACTS).
NEW_SIMULATION = {
    "*ANGULAR_DRAG": "0", "*GRAVITY": "0 -9.80998 0", "*INCLUDE_DEACTIVATOR": "1", "*INCLUDE_DRAG": "0",
    "*LINEAR_DRAG": "0", "*LONGFREQ": "0.1", "*NODE_NAME": NULL, "*NUM_COLLISION_PAIRS": "0",
    "*RESOLVER": "3", "*SHORTFREQ": "5", "*SIMTOLERANCE": "0.0999998", "*UPDATES_PER_TIMESTEP": "1",
    "*USE_FAST_SUBSPACE": "1", "*WORLDSCALE": "39.37",
}
# *SIMULATION_GEOMETRY: 0 box, 1 sphere, 2 convex hull of its mesh, 3 of its proxy, 5 its mesh as it
# is, 6 its proxy's mesh as it is.
GEOMETRY_NAMES = {"0": "box", "1": "sphere", "2": "own hull", "3": "proxy's hull", "5": "own mesh",
                  "6": "proxy's mesh"}
OWN_SHAPES = {"0": 'BOX', "1": 'SPHERE', "2": 'CONVEX_HULL', "5": 'MESH'}
PROXY_SHAPES = {"3": 'CONVEX_HULL', "6": 'MESH'}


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

    def pairs_block(self):
        found = blocks(self.collection, "*GMID_HAVOK_DIS_COLLISION_PAIRS")
        return found[0] if found else None

    def pairs(self):
        block = self.pairs_block()
        return [pair_of(line) for line in line_list(block, "{")] if block else []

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


def pair_of(line):
    """The two names of a disabled pair's line "{ A<TAB>B  }"."""
    inner = line.strip()
    if inner.startswith("{"):
        inner = inner[1:]
    if inner.endswith("}"):
        inner = inner[:-1]
    a, _, b = inner.strip(" ").partition("\t")
    return a.strip(" "), b.strip(" ")


def pair_line(a, b):
    return "{ %s\t%s  }" % (a, b)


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


def layer_of(layer, collection):
    if layer.collection == collection:
        return layer
    for child in layer.children:
        found = layer_of(child, collection)
        if found is not None:
            return found
    return None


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


# ---- import: the records to Blender --------------------------------------------------------------
def by_carried_name(objects):
    """Objects by the name their record carries (Blender may have renamed them)."""
    out = {}
    for o in objects:
        block = o.get("gmf")
        name = block.get("*NODE_NAME") if hasattr(block, "get") else None
        out.setdefault(name if isinstance(name, str) else o.name, o)
    return out


def after_import(context, objects):
    """Blender's physics from what the glTF carries; returns a summary for the report."""
    scene = context.scene
    records = Records(scene.get("gmf"))
    if records.collection is None:
        return "no physics"
    # gmfkit's own frames for other readers (a hinge's two ends, a body placed apart from its
    # object) are no objects of the file: out of the way, with the physics-only meshes.
    frames = [o for o in objects if hasattr(o.get("gmf"), "get") and "physics" in o.get("gmf")]
    if frames:
        from .arrange import PHYSICS_COLLECTION
        hidden = bpy.data.collections.get(PHYSICS_COLLECTION) or helper_collection(scene, PHYSICS_COLLECTION, True)
        for o in frames:
            for c in list(o.users_collection):
                c.objects.unlink(o)
            hidden.objects.link(o)
            o.select_set(False)
    objects = [o for o in objects if o not in frames]
    named = by_carried_name(objects)
    size = model_size(objects)
    world = ensure_world(scene)
    world.point_cache.frame_start = scene.frame_start
    world.point_cache.frame_end = max(world.point_cache.frame_end, scene.frame_start + 250)
    simulation_to_scene(scene, records)
    imported = {"bodies": {}, "constraints": {}, "pairs": []}
    made, carried = 0, []
    # The children of a compound, by their group (the object's parent).
    parts = {}
    for body, is_part in records.bodies():
        name = value(body, "*NODE_NAME")
        obj = named.get(name)
        if obj is None or name in imported["bodies"]:
            carried.append(name)
            continue
        if obj.type == 'EMPTY':
            obj = mesh_in_place_of(obj)
            named[name] = obj
        if obj.type != 'MESH':
            carried.append(name)
            continue
        body_to_blender(scene, obj, body, named, is_part)
        imported["bodies"][name] = body_state(obj)
        made += 1
        if is_part and obj.parent is not None:
            parts.setdefault(obj.parent, []).append(obj)
    for group, children in parts.items():
        if group.rigid_body is not None:
            group.rigid_body.collision_shape = 'COMPOUND'
            mass = sum(c.rigid_body.mass for c in children if c.rigid_body.type == 'ACTIVE')
            if mass > 0:
                group.rigid_body.type = 'ACTIVE'
                group.rigid_body.mass = mass
            imported["bodies"][group.get("gmf", {}).get("*NODE_NAME", group.name)] = body_state(group)
    hinges = points = generic = 0
    covered = set()
    for keyword, record in records.constraints():
        empty = constraint_to_blender(scene, keyword, record, named, size)
        if empty is None:
            continue
        name = value(record, "*NODE_NAME")
        empty["gmf_record"] = name
        imported["constraints"][name] = constraint_state(empty)
        c = empty.rigid_body_constraint
        covered.add(frozenset((c.object1, c.object2)))
        hinges += c.type == 'HINGE'
        points += c.type == 'POINT'
    pairs = records.pairs()
    for a, b in pairs:
        oa, ob = named.get(a), named.get(b)
        if oa is None or ob is None or oa.rigid_body is None or ob.rigid_body is None:
            continue
        key = frozenset((oa, ob))
        constraint = next((o for o in scene.objects if o.rigid_body_constraint is not None and
                           frozenset((o.rigid_body_constraint.object1, o.rigid_body_constraint.object2)) == key), None)
        if constraint is not None and constraint.get(HELPER) != "pair":
            constraint.rigid_body_constraint.disable_collisions = True
        elif constraint is None:
            pair_constraint(scene, oa, ob, size)
            generic += 1
    # Constraints the game does not pair collide as the game's do.
    for o in scene.objects:
        c = o.rigid_body_constraint
        if c is not None and o.get(HELPER) in ("hinge", "point", "constraint") and \
                not any(frozenset((named.get(a), named.get(b))) == frozenset((c.object1, c.object2)) for a, b in pairs):
            c.disable_collisions = False
    imported["pairs"] = [list(p) for p in pairs]
    p = scene.gmf_physics
    imported["simulation"] = dict({"gravity": list(scene.gravity), "threshold": p.threshold},
                                  **{n: getattr(p, n) for n, _ in SCENE_FIELDS})
    scene[IMPORTED] = json.dumps(imported)
    summary = "%d rigid bodies, %d hinges, %d point-to-point, %d disabled pairs as generic constraints" % (
        made, hinges, points, generic)
    if carried:
        summary += "; carried as they are (no mesh object to hold them): %s" % ", ".join(sorted(set(carried)))
    return summary


def model_size(objects):
    size = 0.0
    for o in objects:
        if o.type == 'MESH':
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


def body_to_blender(scene, obj, body, named, is_part):
    mass = numbers(value(body, "*MASS")) or [0.0]
    children = numbers(value(body, "*NUMBER_OF_CHILDREN")) or [0]
    moving = mass[0] > 0
    rb = add_body(scene, obj, 'ACTIVE' if moving else 'PASSIVE')
    if moving:
        rb.mass = mass[0]
    rb.friction = (numbers(value(body, "*FRICTION")) or [0.5])[0]
    rb.restitution = (numbers(value(body, "*ELASTICITY")) or [0.0])[0]
    rb.mesh_source = 'BASE'
    geometry = value(body, "*SIMULATION_GEOMETRY").strip()
    p = obj.gmf_physics
    p.optimization = (numbers(value(body, "*OPTIMIZATION_LEVEL")) or [0.5])[0]
    p.unyielding = value(body, "*UNYIELDING").strip() == "1"
    p.plane = value(body, "*HAVOK_GEO_TYPE").strip() == "Plane"
    display = named.get(value(body, "*DISPLAY_PROXY_NAME"))
    if value(body, "*USE_DISPLAY_PROXY").strip() == "1" and display is not None:
        p.display_proxy = display
        follow(display, obj)
    if value(body, "*INACTIVE").strip() == "1":
        rb.use_deactivation = True
        rb.use_start_deactivated = True
    if value(body, "*DISABLE_COLLISIONS").strip() == "1":
        rb.collision_collections = [False] * 20
    proxy = named.get(value(body, "*GEOMETRY_PROXY_NAME"))
    if children[0] > 0:
        rb.collision_shape = 'COMPOUND'
    elif geometry in PROXY_SHAPES and proxy is not None and proxy.type == 'MESH' and not is_part:
        # Set without the update, which would run before the shape is chosen.
        p["proxy_shape"] = 0 if PROXY_SHAPES[geometry] == 'CONVEX_HULL' else 1
        p["collision_proxy"] = proxy
        sync_proxy(obj)
    else:
        rb.collision_shape = OWN_SHAPES.get(geometry, 'CONVEX_HULL')
        if is_part and geometry in PROXY_SHAPES and proxy is not None:
            # A compound's part collides as a part: Blender nests no compounds, so a part's proxy is
            # named in the panel and its own mesh's hull stands for it.
            p["collision_proxy"] = proxy
            p["proxy_shape"] = 0 if PROXY_SHAPES[geometry] == 'CONVEX_HULL' else 1
        if len(obj.data.vertices) == 0 and rb.collision_shape != 'COMPOUND':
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
    kind = keyword[len("*GMID_HAVOK_"):]
    b1, b2 = named.get(value(record, "*BODY1")), named.get(value(record, "*BODY2"))
    if b1 is None or b2 is None or b1.rigid_body is None or b2.rigid_body is None:
        return None
    name = value(record, "*NODE_NAME") or kind.lower()
    tm = blocks(record, "*NODE_TM")
    own = game_matrix(tm[0]) if tm else None
    if kind == "HINGE_CONSTRAINT":
        point, axis = numbers(value(record, "*POINT")), numbers(value(record, "*SPIN_AXIS"))
        if len(point) != 3 or len(axis) != 3 or Vector(axis).length == 0:
            return None
        x_hint = own.col[0].xyz if own is not None else None
        empty = new_empty(scene, name, "hinge", CONSTRAINTS_COLLECTION,
                          frame_with_z(to_blender(point), to_blender(axis), x_hint), size * 0.2)
        c = add_constraint(scene, empty, 'HINGE')
        limits = numbers(value(record, "*ANGLE_LIMITS"))
        if value(record, "*IS_LIMITED").strip() == "1" and len(limits) == 2:
            # The reflection turns a game turn of +θ into Blender's −θ, and Blender's hinge measures its
            # first body against its second, the other way round: the game's range as it is (swung in
            # scripts/blender_physics.py).
            c.use_limit_ang_z = True
            c.limit_ang_z_lower, c.limit_ang_z_upper = limits[0], limits[1]
    elif kind == "POINTTOPOINT":
        local = [numbers(line) for line in line_list(record, "(")]
        body_tm = blocks(find_body(scene, b1), "*NODE_TM") if find_body(scene, b1) else []
        place = game_matrix(body_tm[0]) if body_tm else b1.matrix_world
        pivot = place @ to_blender(local[0]) if local and len(local[0]) == 3 else place.translation
        empty = new_empty(scene, name, "point", CONSTRAINTS_COLLECTION, Matrix.Translation(pivot), size * 0.1)
        c = add_constraint(scene, empty, 'POINT')
    elif kind == "WHEEL_CONSTRAINT":
        # Blender has no wheel: a hinge about the wheel's spin axis keeps it on its car.
        point, axis = numbers(value(record, "*POINT")), numbers(value(record, "*AXIS2"))
        if len(point) != 3 or len(axis) != 3:
            return None
        empty = new_empty(scene, name, "constraint", CONSTRAINTS_COLLECTION,
                          frame_with_z(to_blender(point), to_blender(axis)), size * 0.2)
        c = add_constraint(scene, empty, 'HINGE')
    else:
        return None  # the dashpots: carried, Blender has no angular spring between two frames
    c.object1, c.object2 = b1, b2
    c.disable_collisions = True
    return empty


def find_body(scene, obj):
    records = Records(scene.get("gmf"))
    name = carried_name(obj)
    return next((b for b, _ in records.bodies() if value(b, "*NODE_NAME") == name), None)


def carried_name(obj):
    block = obj.get("gmf")
    name = block.get("*NODE_NAME") if hasattr(block, "get") else None
    return name if isinstance(name, str) else obj.name


def pair_constraint(scene, a, b, size):
    empty = new_empty(scene, "%s | %s" % (a.name, b.name), "pair", PAIRS_COLLECTION,
                      Matrix.Translation((a.matrix_world.translation + b.matrix_world.translation) / 2), size * 0.05)
    c = add_constraint(scene, empty, 'GENERIC')
    c.object1, c.object2 = a, b
    c.disable_collisions = True
    return empty


def body_state(obj):
    """What the import made of a body, as Blender holds it: an export compares against it."""
    rb = obj.rigid_body
    p = obj.gmf_physics
    return {"type": rb.type, "mass": rb.mass, "friction": rb.friction, "restitution": rb.restitution,
            "shape": rb.collision_shape, "proxy": p.collision_proxy.name if p.collision_proxy else None,
            "proxy_shape": p.proxy_shape, "display": p.display_proxy.name if p.display_proxy else None,
            "collides": any(rb.collision_collections), "inactive": rb.use_start_deactivated,
            "optimization": p.optimization, "unyielding": p.unyielding}


def constraint_state(empty):
    c = empty.rigid_body_constraint
    m = empty.matrix_world
    return {"type": c.type, "object1": c.object1.name if c.object1 else None,
            "object2": c.object2.name if c.object2 else None,
            "point": list(m.translation), "axis": list(m.col[2].xyz.normalized()),
            "limited": c.use_limit_ang_z, "lower": c.limit_ang_z_lower, "upper": c.limit_ang_z_upper,
            "disable_collisions": c.disable_collisions}


# ---- export: Blender to the records ---------------------------------------------------------------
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
        # A constraint's empty is no object of the game's file (it becomes a record).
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
        o.parent.rigid_body.collision_shape == 'COMPOUND' and o.parent.get(HELPER) is None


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


def new_body_record(o):
    return {"*DISABLE_COLLISIONS": "0", "*DISPLAY_PROXY_NAME": NULL, "*ELASTICITY": "0.3", "*FRICTION": "0.3",
            "*GEOMETRY_PROXY_NAME": NULL, "*HAVOK_GEO_TYPE": "Standard", "*INACTIVE": "0", "*MASS": "0",
            "*NODE_NAME": o.name, "*NODE_TM": [tm_block(o.name, o.matrix_world)], "*NUMBER_OF_CHILDREN": "0",
            "*OPTIMIZATION_LEVEL": "0.5", "*SIMULATION_GEOMETRY": "2", "*UNYIELDING": "0",
            "*USE_DISPLAY_PROXY": "0"}


def tm_rows(m):
    """A Blender world matrix as the game's *TM_ROW texts (the inverse of game_matrix)."""
    axes = [to_game(m.col[0].xyz), to_game(m.col[2].xyz), to_game(m.col[1].xyz), to_game(m.translation)]
    return ["\t".join(real_text(v) for v in row) for row in axes]


def tm_block(name, m):
    block = {"*NODE_NAME": name}
    for r, text in enumerate(tm_rows(m)):
        block["*TM_ROW%d" % r] = text
    return block


def write_body(record, o, old):
    """The fields of a body record that Blender's body now holds otherwise than the import made it."""
    now = body_state(o)
    changed = lambda *keys: old is None or any(now[k] != old.get(k) for k in keys)
    rb, p = o.rigid_body, o.gmf_physics
    if changed("type", "mass") and not (o.children and rb.collision_shape == 'COMPOUND' and
                                        value(record, "*NUMBER_OF_CHILDREN") not in ("", "0")):
        set_value(record, "*MASS", real_text(rb.mass) if rb.type == 'ACTIVE' else "0")
    if changed("friction"):
        set_value(record, "*FRICTION", real_text(rb.friction))
    if changed("restitution"):
        set_value(record, "*ELASTICITY", real_text(rb.restitution))
    if changed("shape", "proxy", "proxy_shape") and rb.collision_shape != 'COMPOUND' or \
            changed("proxy", "proxy_shape"):
        geometry, proxy = geometry_of(o)
        set_value(record, "*SIMULATION_GEOMETRY", geometry)
        set_value(record, "*GEOMETRY_PROXY_NAME", proxy)
    if changed("display"):
        set_value(record, "*USE_DISPLAY_PROXY", "1" if p.display_proxy else "0")
        set_value(record, "*DISPLAY_PROXY_NAME", carried_name(p.display_proxy) if p.display_proxy else NULL)
    if changed("collides"):
        set_value(record, "*DISABLE_COLLISIONS", "0" if any(rb.collision_collections) else "1")
    if changed("inactive"):
        set_value(record, "*INACTIVE", "1" if rb.use_start_deactivated else "0")
    if changed("optimization"):
        set_value(record, "*OPTIMIZATION_LEVEL", real_text(p.optimization))
    if changed("unyielding"):
        set_value(record, "*UNYIELDING", "1" if p.unyielding else "0")


def new_hinge_record(name):
    return {"*ANGLE_LIMITS -1.5707964": "1.5707964", "*BODY1": NULL, "*BODY2": NULL, "*FRICTION 0": "",
            "*IS_LIMITED 0": "", "*NODE_NAME": name, "*NODE_TM": [], "*POINT 0": "0\t0", "*SPIN_AXIS 0": "1\t0"}


def write_hinge(record, empty, old):
    now = constraint_state(empty)
    c = empty.rigid_body_constraint
    changed = lambda *keys: old is None or any(now[k] != old.get(k) for k in keys)
    if changed("object1", "object2"):
        set_value(record, "*BODY1", carried_name(c.object1))
        set_value(record, "*BODY2", carried_name(c.object2))
    m = empty.matrix_world
    # The game's hinge turns about its local +Y, Blender's about the empty's local Z.
    rows = tm_rows(frame_with_z(m.translation, m.col[2].xyz, m.col[0].xyz))
    if not blocks(record, "*NODE_TM"):
        record["*NODE_TM"] = [{"*NODE_NAME": value(record, "*NODE_NAME")}]
    tm = blocks(record, "*NODE_TM")[0]
    if changed("point"):
        set_value(record, "*POINT", rows[3])
        set_value(tm, "*TM_ROW3", rows[3])
    # An axis that turned by less than Blender's 32 bits hold is the same axis.
    if old is None or Vector(now["axis"]).angle(Vector(old["axis"]), 0.0) > 1e-5:
        set_value(record, "*SPIN_AXIS", rows[1])
        for r in range(3):
            set_value(tm, "*TM_ROW%d" % r, rows[r])
    if changed("limited", "lower", "upper"):
        set_value(record, "*IS_LIMITED", "1" if c.use_limit_ang_z else "0")
        lo, hi = (c.limit_ang_z_lower, c.limit_ang_z_upper) if c.use_limit_ang_z else (-math.pi / 2, math.pi / 2)
        set_value(record, "*ANGLE_LIMITS", "%s\t%s" % (real_text(lo), real_text(hi)))


def export_records(context, selected_only):
    """The scene's extras block with the Havok records made to say what Blender's physics says, or
    None where the scene has no physics at all."""
    scene = context.scene
    carried = scene.get("gmf")
    records = Records(carried)
    everything = list(scene.objects)
    exported = context.selected_objects if selected_only else everything
    bodies = [o for o in exported if is_body(o)]
    constraints = [o for o in everything if o.rigid_body_constraint is not None and
                   o.rigid_body_constraint.object1 is not None and o.rigid_body_constraint.object2 is not None]
    if records.collection is None and not bodies:
        return None
    imported = json.loads(scene.get(IMPORTED, "{}")) if scene.get(IMPORTED) else {}
    old_bodies = imported.get("bodies", {})
    old_constraints = imported.get("constraints", {})
    if records.objects is None:
        records.scene.update({"*GABRIEL_ASCIIEXPORT": "3", "*MODEL_TYPE": "Basic Model"})
        if "*SCENE" not in records.scene:
            records.scene["*SCENE"] = [{"*SCENE_AMBIENT_STATIC": "0x000000", "*SCENE_BACKGROUND_STATIC": "0x000000",
                                        "*SCENE_FILENAME": "%s.max" % (scene.name or "model"),
                                        "*SCENE_FIRSTFRAME": "0", "*SCENE_FRAMESPEED": "30",
                                        "*SCENE_LASTFRAME": "100", "*SCENE_TICKSPERFRAME": "160"}]
        records.objects = {}
        records.scene["*OBJECT_LIST"] = [records.objects]
    if records.simulation is None:
        records.objects["*GMID_HAVOK_SIMOBJECT"] = [dict(NEW_SIMULATION)]
    if records.collection is None:
        records.objects["*GMID_HAVOK_RBCOLLECTION"] = [{
            "*COUNT": "0", "*GMID_HAVOK_RIGIDBODY_LIST": [{"*COUNT": "0", "*GMID_HAVOK_RIGIDBODY": []}],
            "*NODE_NAME": "RBCollection01", "*NUM_DISABLED_PAIRS": "0", "*SOLVER_TYPE": "0"}]
    write_simulation(scene, records, imported)
    lists = records.body_lists()
    by_name = {}
    for i, lst in enumerate(lists):
        for b in blocks(lst, "*GMID_HAVOK_RIGIDBODY"):
            by_name.setdefault(value(b, "*NODE_NAME"), (i, b))
    skip = copies(everything)
    in_blender = {carried_name(o): o for o in everything if o.get(HELPER) is None}
    # Bodies the import made and Blender no longer has (deleted, or their rigid body removed).
    gone = {n for n in old_bodies if n not in in_blender or not is_body(in_blender[n])}
    # The counts are the carried text unless a list changed: a modder's tool may have written others.
    changed = set()
    for i, lst in enumerate(lists):
        kept = [b for b in blocks(lst, "*GMID_HAVOK_RIGIDBODY") if value(b, "*NODE_NAME") not in gone]
        if len(kept) != len(blocks(lst, "*GMID_HAVOK_RIGIDBODY")):
            changed.add(i)
        lst["*GMID_HAVOK_RIGIDBODY"] = kept
    for o in bodies:
        if o in skip:
            continue
        name = carried_name(o)
        found = by_name.get(name)
        if found is None:
            record = new_body_record(o)
            part = compound_part(o)
            if part and len(lists) < 2:
                lists.append({"*COUNT": "0", "*GMID_HAVOK_RIGIDBODY": []})
                records.collection["*GMID_HAVOK_RIGIDBODY_LIST"] = lists
            lists[1 if part else 0]["*GMID_HAVOK_RIGIDBODY"].append(record)
            changed.add(1 if part else 0)
            write_body(record, o, None)
        else:
            write_body(found[1], o, old_bodies.get(name))
    if changed:
        for lst in lists:
            lst["*COUNT"] = str(len(blocks(lst, "*GMID_HAVOK_RIGIDBODY")))
        counts = [lst["*COUNT"] for lst in lists]
        records.collection["*COUNT"] = counts[0] if len(counts) == 1 else counts
    body_names = {value(b, "*NODE_NAME") for b, _ in records.bodies()}
    p = scene.gmf_physics
    before = imported.get("simulation", {}).get("threshold", p.bl_rna.properties["threshold"].default)
    threshold = field_text(p.threshold) if field_text(p.threshold) != field_text(before) else None
    write_constraints(records, constraints, old_constraints, body_names, gone, threshold)
    write_pairs(records, constraints, imported.get("pairs"), old_bodies, gone)
    return records.scene


def write_simulation(scene, records, imported):
    sim = records.simulation
    old = imported.get("simulation")
    gravity = list(scene.gravity)
    # A model made in Blender keeps the game's gravity unless Blender's was changed from its own.
    unchanged = old.get("gravity") if old is not None else [0.0, 0.0, -9.81]
    if max(abs(a - b) for a, b in zip(gravity, unchanged)) > 1e-6:
        set_value(sim, "*GRAVITY", " ".join(real_text(v) for v in to_game(gravity)))
    p = scene.gmf_physics
    for name, tag in SCENE_FIELDS:
        now = getattr(p, name)
        before = old.get(name) if old is not None else p.bl_rna.properties[name].default
        if field_text(now) != field_text(before):
            set_value(sim, tag, field_text(now))


def write_constraints(records, constraints, old_constraints, body_names, gone, threshold):
    solvers = records.kind("*GMID_HAVOK_CONSTRAINTSOLVER")
    hinges = [o for o in constraints if o.rigid_body_constraint.type == 'HINGE' and o.get(HELPER) != "pair"
              and o.get(HELPER) != "constraint"]
    if not solvers and not hinges:
        return
    if not solvers:
        records.objects["*GMID_HAVOK_CONSTRAINTSOLVER"] = [{
            "*GMID_HAVOK_CONSTRAINT_LIST": [{"*COUNT": "0"}], "*NODE_NAME": "CSolver01",
            "*RB_COLLECTION_NAME": value(records.collection, "*NODE_NAME") or "RBCollection01", "*THRESHOLD": "10"}]
        solvers = records.kind("*GMID_HAVOK_CONSTRAINTSOLVER")
    if threshold is not None:
        set_value(solvers[0], "*THRESHOLD", threshold)
    lists = blocks(solvers[0], "*GMID_HAVOK_CONSTRAINT_LIST")
    if not lists:
        solvers[0]["*GMID_HAVOK_CONSTRAINT_LIST"] = [{"*COUNT": "0"}]
        lists = blocks(solvers[0], "*GMID_HAVOK_CONSTRAINT_LIST")
    lst = lists[0]
    empties = {o.get("gmf_record", o.name): o for o in constraints if o.get(HELPER) != "pair"}
    # Constraints the import made and Blender no longer has, or whose bodies are gone.
    before = sum(len(blocks(lst, k)) for k in lst if k.startswith("*GMID_HAVOK_"))
    for key in [k for k in lst if k.startswith("*GMID_HAVOK_")]:
        kept = []
        for r in blocks(lst, key):
            name = value(r, "*NODE_NAME")
            if (name in old_constraints and name not in empties) or value(r, "*BODY1") in gone or \
                    value(r, "*BODY2") in gone:
                continue
            kept.append(r)
            if key == "*GMID_HAVOK_HINGE_CONSTRAINT" and name in empties and \
                    empties[name].rigid_body_constraint.type == 'HINGE':
                write_hinge(r, empties[name], old_constraints.get(name))
        lst[key] = kept
    known = {value(r, "*NODE_NAME") for key in lst if key.startswith("*GMID_HAVOK_") for r in blocks(lst, key)}
    for o in hinges:
        name = o.get("gmf_record", o.name)
        if name in known:
            continue
        record = new_hinge_record(o.name)
        lst.setdefault("*GMID_HAVOK_HINGE_CONSTRAINT", []).append(record)
        write_hinge(record, o, None)
    after = sum(len(blocks(lst, k)) for k in lst if k.startswith("*GMID_HAVOK_"))
    if after != before or "*COUNT" not in lst:
        lst["*COUNT"] = str(after)


def write_pairs(records, constraints, old_pairs, old_bodies, gone):
    """The disabled pairs: the carried list as it was, but for the pairs Blender held and no longer
    disables (or whose body is gone), with the pairs Blender disables anew after the others."""
    wanted = []
    body_names = {value(b, "*NODE_NAME") for b, _ in records.bodies()}
    for o in constraints:
        c = o.rigid_body_constraint
        if c.disable_collisions:
            pair = (carried_name(c.object1), carried_name(c.object2))
            if pair[0] in body_names and pair[1] in body_names and frozenset(pair) not in map(frozenset, wanted):
                wanted.append(pair)
    wanted_keys = {frozenset(p) for p in wanted}
    held = {frozenset(p) for p in (old_pairs or []) if all(n in old_bodies for n in p)}
    carried = records.pairs()
    drop = lambda p: (frozenset(p) in held and frozenset(p) not in wanted_keys) or any(n in gone for n in p)
    carried_keys = {frozenset(p) for p in carried}
    added = [p for p in wanted if frozenset(p) not in carried_keys]
    if not added and not any(drop(p) for p in carried):
        return
    lines = [pair_line(a, b) for a, b in carried if not drop((a, b))] + [pair_line(a, b) for a, b in added]
    block = records.pairs_block()
    if block is None:
        block = {}
        records.collection["*GMID_HAVOK_DIS_COLLISION_PAIRS"] = [block]
    block["*COUNT"] = str(len(lines))
    block["{"] = lines
    records.collection["*NUM_DISABLED_PAIRS"] = str(len(lines))


def after_gltf_export(context, gltf, selected_only):
    """Writes the records into the glTF that Blender's exporter wrote, for gmfkit import."""
    block = export_records(context, selected_only)
    if block is None:
        return
    with open(gltf, encoding="utf-8") as f:
        doc = json.load(f)
    scenes = doc.setdefault("scenes", [{}])
    if not scenes:
        scenes.append({})
    extras = scenes[0].setdefault("extras", {})
    extras["gmf"] = block
    extras.pop(IMPORTED, None)
    extras.pop("gmf_physics", None)
    for node in doc.get("nodes", []):
        if isinstance(node.get("extras"), dict):
            node["extras"].pop("gmf_physics", None)
            node["extras"].pop("gmf_record", None)
            if not node["extras"]:
                del node["extras"]
    with open(gltf, "w", encoding="utf-8") as f:
        json.dump(doc, f)
