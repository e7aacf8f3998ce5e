# Run inside Blender by scripts/test-blender, with the add-on installed: the game's physics as
# Blender's, played.
#   blender -b --python blender_physics.py -- LIST
#       LIST lines: a game file with physics. Each is imported through the add-on and played for 100
#       frames: fixed bodies stay where they are, every hinge keeps its pivot (the two bodies' copies of
#       it within 1 % of their size) and its limits, and nothing ends below the lowest fixed body (an
#       arena's floor). First, a hinge with an asymmetric limit, written as the extension's joint and
#       made Blender's by the add-on, is swung against each of its ends: the game's angle (read in the
#       game's frame) stays within the game's limits. With GMFKIT, each file's physics in Blender is
#       also held against the KHR_physics_rigid_bodies that gmfkit export writes of it, which the
#       add-on read (bodies, masses, fixed, materials, proxies, zones, hinges and their limits, the
#       pairs that do not collide).
#   blender -b --python blender_physics.py -- LIST GMFKIT FOLDER
#       then each physics edit made in Blender (gravity, the world scale, inactive, a display proxy,
#       mass, fixed, friction, bounciness, shape, a proxy set and changed, a hinge added, moved,
#       limited, Disable Collisions toggled, a body deleted and duplicated) on the first file of LIST that has what it needs, exported through the add-on into
#       FOLDER: the game file differs from the same file's untouched trip in what the edit says alone;
#       and a component built from nothing through bpy (two parts, a proxy, a hinge, an attachment
#       point) exported: complete records, a clean decompile, no warning about physics.
import json
import math
import os
import subprocess
import sys
import traceback

import bpy
from mathutils import Matrix, Vector

argv = sys.argv[sys.argv.index("--") + 1:]
GMFKIT = argv[1] if len(argv) >= 2 else None
FRAMES = 100
ANGLE_SLACK = 0.05  # radians: Bullet's limits are soft by a little

import io_scene_gmf  # noqa: E402  (installed and enabled by the caller)
from io_scene_gmf import physics  # noqa: E402

if not hasattr(bpy.types.Scene, "gmf_physics"):
    bpy.ops.preferences.addon_enable(module="io_scene_gmf")


def reset():
    bpy.ops.wm.read_homefile(use_empty=True)


def play(scene, frames, each=None):
    scene.frame_set(scene.frame_start)
    for f in range(scene.frame_start, scene.frame_start + frames + 1):
        scene.frame_set(f)
        if each is not None:
            each(f)


def game_angle(m1, m2, m1_0, m2_0, axis_game):
    """How far body 2 turned against body 1 about the game's axis, read in the game's frame."""
    flip = Matrix(((1, 0, 0, 0), (0, 0, 1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))  # Blender <-> game: a reflection
    rel = (flip @ m1.inverted() @ m2 @ flip).to_3x3() @ (flip @ m1_0.inverted() @ m2_0 @ flip).to_3x3().inverted()
    q = rel.to_quaternion()
    a = Vector(axis_game).normalized()
    # The twist about the axis: the quaternion's part along it.
    twist = 2 * math.atan2(Vector((q.x, q.y, q.z)).dot(a), q.w)
    return (twist + math.pi) % (2 * math.pi) - math.pi


def box(name, location, size):
    mesh = bpy.data.meshes.new(name)
    s = size / 2
    verts = [(x, y, z) for x in (-s, s) for y in (-s, s) for z in (-s, s)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    mesh.from_pydata(verts, [], faces)
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    obj.location = location
    return obj


def check_limit_sign():
    """An arm on a hinge about the game's up axis, pushed one way, then the other, against a game limit
    [lo, hi] that is not symmetric: it stops at the end it is pushed to, in the game's own angle."""
    lo, hi = -0.5, 0.1
    problems = []
    for push in (+1, -1):
        reset()
        scene = bpy.context.scene
        base = box("base", (0, 0, 0), 0.2)
        arm = box("arm", (1, 0, 0), 0.2)
        physics.add_body(scene, base, 'PASSIVE')
        physics.add_body(scene, arm, 'ACTIVE').mass = 1
        for o in (base, arm):
            o["gmf"] = {"*NODE_NAME": o.name}
        # The hinge as gmfkit export writes the game's [lo, hi] about the game's +Y: glTF's [-hi, -lo]
        # about the joint frame's local +Y, made Blender's by the add-on's import of the extension.
        joint = {"limits": [{"linearAxes": [0, 1, 2], "min": 0, "max": 0}, {"angularAxes": [0, 2], "min": 0, "max": 0},
                            {"angularAxes": [1], "min": -hi, "max": -lo}]}
        axis, limit = physics.hinge_axis(joint["limits"])
        frame = physics.GLTF_TO_BLENDER @ Matrix.Identity(4) @ physics.BLENDER_TO_GLTF
        z = (physics.GLTF_TO_BLENDER @ Matrix.Identity(4).col[axis]).xyz
        physics.hinge_to_blender(scene, "Hinge01", base, arm, physics.frame_with_z(frame.translation, z), limit, False, 1.0)
        # Blender's +Y is the game's +Z: the arm at game (1, 0, 0) pushed along game ±Z turns about the
        # game's Y by ∓ (the game's frame is left-handed: its formula turns X towards −Z for +θ).
        scene.gravity = (0, push * 9.81, 0)
        m1_0, m2_0 = base.matrix_world.copy(), arm.matrix_world.copy()
        seen = []
        play(scene, FRAMES, lambda f: seen.append(game_angle(base.matrix_world, arm.matrix_world, m1_0, m2_0, (0, 1, 0))))
        end = hi if push < 0 else lo
        if min(seen) < lo - ANGLE_SLACK or max(seen) > hi + ANGLE_SLACK or abs(seen[-1] - end) > ANGLE_SLACK:
            problems.append("pushed %s: game angle from %.3f to %.3f, ending at %.3f; the game's limits [%g, %g], expected "
                            "to end at %g" % ("+Z" if push > 0 else "-Z", min(seen), max(seen), seen[-1], lo, hi, end))
    return problems


def size_of(obj):
    d = obj.dimensions
    if max(d) > 0:
        return max(d)
    return max((size_of(c) for c in obj.children), default=0.0)


def lowest(obj):
    """The lowest world height of an object's mesh (and its children's, for a group)."""
    heights = [(obj.matrix_world @ Vector(c)).z for c in obj.bound_box] if obj.type == 'MESH' and \
        len(obj.data.vertices) else []
    heights += [lowest(c) for c in obj.children if c.type == 'MESH']
    heights = [h for h in heights if h is not None]
    return min(heights) if heights else None


def f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def khr_of(source, folder):
    """The glTF gmfkit export makes of a game file, as JSON."""
    out = os.path.join(folder, "khr.gltf")
    done = subprocess.run([GMFKIT, "export", "-q", "--force", "--no-backup", source, "-o", out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("gmfkit export %s: %s" % (source, done.stderr.decode("utf-8", "replace").strip()))
    with open(out, encoding="utf-8") as f:
        return json.load(f)


def check_khr(scene, doc):
    """Blender's physics against the extension gmfkit export wrote: a list of disagreements."""
    problems = []
    nodes = doc.get("nodes", [])
    top = doc.get("extensions", {}).get("KHR_physics_rigid_bodies", {})
    materials, joints = top.get("physicsMaterials", []), top.get("physicsJoints", [])
    filters = top.get("collisionFilters", [])
    marked = lambda n: isinstance(n.get("extras", {}).get("gmf"), dict) and "physics" in n["extras"]["gmf"]
    parent = {c: i for i, n in enumerate(nodes) for c in n.get("children", [])}
    by_name = {}
    for o in scene.objects:
        if o.get(physics.HELPER) is None:
            by_name.setdefault(physics.carried_name(o), o)
    mesh_nodes = {}
    for n in nodes:
        if "mesh" in n and not marked(n):
            mesh_nodes.setdefault(n["mesh"], []).append(n.get("name"))
    systems = {}
    for i, n in enumerate(nodes):
        ext = n.get("extensions", {}).get("KHR_physics_rigid_bodies")
        if not ext or marked(n) or "joint" in ext and len(ext) == 1:
            continue
        o = by_name.get(n.get("name"))
        if o is None or o.rigid_body is None:
            problems.append("%s: a body in the extension, none in Blender" % n.get("name"))
            continue
        rb, p = o.rigid_body, o.gmf_physics
        motion = ext.get("motion")
        part = "motion" not in ext and any("motion" in nodes[a].get("extensions", {}).get("KHR_physics_rigid_bodies", {})
                                           for a in ancestors(i, parent))
        if part:
            continue  # a compound's part moves with its group in both
        moving = motion is not None and not motion.get("isKinematic") and motion.get("mass", 1) > 0
        if moving != (rb.type == 'ACTIVE'):
            problems.append("%s: %s in the extension, %s in Blender" % (o.name, "moving" if moving else "fixed", rb.type))
        elif moving and "mass" in motion and f32(motion["mass"]) != f32(rb.mass):
            problems.append("%s: mass %s in the extension, %s in Blender" % (o.name, motion["mass"], rb.mass))
        shape = ext.get("collider") or ext.get("trigger") or {}
        if ("trigger" in ext) == any(rb.collision_collections):
            problems.append("%s: %s in the extension, colliding %s in Blender" % (o.name, "a trigger" if "trigger" in ext else "a collider", any(rb.collision_collections)))
        if "physicsMaterial" in shape:
            m = materials[shape["physicsMaterial"]]
            if f32(m.get("dynamicFriction", 0)) != f32(rb.friction) or f32(m.get("restitution", 0)) != f32(rb.restitution):
                problems.append("%s: friction %s, restitution %s in the extension; %s, %s in Blender" % (
                    o.name, m.get("dynamicFriction"), m.get("restitution"), rb.friction, rb.restitution))
        geometry = shape.get("geometry", {})
        if "mesh" in geometry and geometry["mesh"] != n.get("mesh"):
            proxy = p.collision_proxy
            if proxy is None or physics.carried_name(proxy) not in mesh_nodes.get(geometry["mesh"], []):
                problems.append("%s: collides as mesh %s (of %s) in the extension, as %s in Blender" % (
                    o.name, geometry["mesh"], mesh_nodes.get(geometry["mesh"]), proxy and proxy.name))
            elif (p.proxy_shape == 'CONVEX_HULL') != bool(geometry.get("convexHull")):
                problems.append("%s: its proxy's hull %s in the extension, %s in Blender" % (o.name, geometry.get("convexHull"), p.proxy_shape))
        elif "mesh" in geometry and rb.collision_shape in ('CONVEX_HULL', 'MESH') and \
                (rb.collision_shape == 'CONVEX_HULL') != bool(geometry.get("convexHull")):
            problems.append("%s: convex hull %s in the extension, %s in Blender" % (o.name, geometry.get("convexHull"), rb.collision_shape))
        f = shape.get("collisionFilter")
        if f is not None and f < len(filters):
            systems[o] = filters[f]
    # Joints: the hinges, their bodies, limits and whether the two collide.
    apart_khr = set()
    for i, n in enumerate(nodes):
        joint = n.get("extensions", {}).get("KHR_physics_rigid_bodies", {}).get("joint")
        if joint is None:
            continue
        mark = n.get("extras", {}).get("gmf", {})
        name = mark.get("name", n.get("name"))
        b1 = next((nodes[a].get("name") for a in ancestors(i, parent)), None)
        b2 = nodes[joint["connectedNode"]].get("name") if joint["connectedNode"] < len(nodes) else None
        if not marked(nodes[joint["connectedNode"]]):
            pass  # a pair's joint names the other body's node itself
        else:
            b2 = next((nodes[a].get("name") for a in ancestors(joint["connectedNode"], parent)), None)
        if mark.get("physics") == "pair":
            # A pair that does not collide, as a joint without limits: in Blender, a constraint that
            # disables the pair's collisions.
            if not joint.get("enableCollision", False):
                apart_khr.add(frozenset((by_name.get(b1), by_name.get(b2))))
            continue
        empty = next((e for e in scene.objects if e.get("gmf_record") == name), None)
        if empty is None:
            problems.append("joint %s: no constraint in Blender" % name)
            continue
        c = empty.rigid_body_constraint
        if {physics.carried_name(c.object1), physics.carried_name(c.object2)} != {b1, b2}:
            problems.append("joint %s: between %s and %s in the extension, %s and %s in Blender" % (name, b1, b2, c.object1.name, c.object2.name))
        if not joint.get("enableCollision", False):
            apart_khr.add(frozenset((by_name.get(b1), by_name.get(b2))))
        free = [l for l in joints[joint["joint"]].get("limits", []) if l.get("angularAxes") == [1]]
        if bool(free) != (c.type == 'HINGE' and c.use_limit_ang_z):
            problems.append("joint %s: limited %s in the extension, %s in Blender" % (name, bool(free), c.use_limit_ang_z))
        elif free and (abs(-free[0]["max"] - c.limit_ang_z_lower) > 1e-6 or abs(-free[0]["min"] - c.limit_ang_z_upper) > 1e-6):
            # glTF's frame is the game's reflected: its [min, max] is the game's [-hi, -lo].
            problems.append("joint %s: limits [%g, %g] in the extension, [%g, %g] in Blender" % (
                name, free[0]["min"], free[0]["max"], c.limit_ang_z_lower, c.limit_ang_z_upper))
    names = {o: physics.carried_name(o) for o in systems}
    for a, fa in systems.items():
        for b, fb in systems.items():
            if a is not b and names[b] in fa.get("notCollideWithSystems", []):
                apart_khr.add(frozenset((a, b)))
    apart_blender = {frozenset((o.rigid_body_constraint.object1, o.rigid_body_constraint.object2)) for o in scene.objects
                     if o.rigid_body_constraint is not None and o.rigid_body_constraint.disable_collisions}
    if apart_khr != apart_blender:
        show = lambda ps: sorted("%s | %s" % tuple(sorted(o.name for o in p if o is not None)) for p in ps if len(p) == 2)
        problems.append("pairs that do not collide: %s only in the extension, %s only in Blender" % (
            show(apart_khr - apart_blender)[:3], show(apart_blender - apart_khr)[:3]))
    return problems


def ancestors(i, parent):
    while i in parent:
        i = parent[i]
        yield i


def check_file(source, folder=None):
    reset()
    result = bpy.ops.import_scene.gmf(filepath=source)
    if 'FINISHED' not in result:
        return ["import: %s" % result], None
    scene = bpy.context.scene
    agreed = None
    if GMFKIT and folder:
        disagreements = check_khr(scene, khr_of(source, folder))
        if disagreements:
            return ["against gmfkit's KHR_physics_rigid_bodies: " + "; ".join(disagreements[:4])], None
        agreed = True
    bodies = [o for o in scene.objects if o.rigid_body is not None and o.get(physics.HELPER) is None
              and not (o.parent is not None and o.parent.rigid_body is not None and
                       o.parent.rigid_body.collision_shape == 'COMPOUND')]
    fixed = [o for o in bodies if o.rigid_body.type == 'PASSIVE']
    moving = [o for o in bodies if o.rigid_body.type == 'ACTIVE']
    # The game's hinges, wheels (as hinges) and point-to-point constraints: each keeps its pivot.
    hinges = [o for o in scene.objects if o.rigid_body_constraint is not None and
              o.get(physics.HELPER) in ("hinge", "point", "constraint")]
    start = {o: o.matrix_world.copy() for o in bodies}
    shown = {o: (o.gmf_physics.display_proxy, o.gmf_physics.display_proxy.matrix_world.copy()) for o in bodies
             if o.gmf_physics.display_proxy is not None and o.gmf_physics.display_proxy.constraints}
    pivots = {}
    for h in hinges:
        c = h.rigid_body_constraint
        p = h.matrix_world.translation
        pivots[h] = (c.object1.matrix_world.inverted() @ p, c.object2.matrix_world.inverted() @ p,
                     max(size_of(c.object1), size_of(c.object2)) or 1.0)
    collides = [o for o in fixed if any(o.rigid_body.collision_collections) and lowest(o) is not None]
    floor = min((lowest(o) for o in collides), default=None)
    # Pairs that do not collide (a hazard's spikes pass through the floor they rise from).
    apart = {frozenset((o.rigid_body_constraint.object1, o.rigid_body_constraint.object2)) for o in scene.objects
             if o.rigid_body_constraint is not None and o.rigid_body_constraint.disable_collisions}
    problems = []
    worst = {"pivot": 0.0}

    def each(frame):
        for h, (local1, local2, size) in pivots.items():
            c = h.rigid_body_constraint
            gap = (c.object1.matrix_world @ local1 - c.object2.matrix_world @ local2).length / size
            worst["pivot"] = max(worst["pivot"], gap)
            if gap > 0.01 and len(problems) < 5:
                problems.append("frame %d: hinge %s: its pivot is %.2f %% of the parts' size apart" % (frame, h.name, gap * 100))
            if c.type == 'HINGE' and c.use_limit_ang_z:
                z = h.matrix_world.col[2].xyz
                axis_game = (z.x, z.z, z.y)
                angle = game_angle(c.object1.matrix_world, c.object2.matrix_world, start[c.object1], start[c.object2], axis_game)
                lo, hi = c.limit_ang_z_lower, c.limit_ang_z_upper
                if not lo - ANGLE_SLACK <= angle <= hi + ANGLE_SLACK and len(problems) < 5:
                    problems.append("frame %d: hinge %s at the game's angle %.3f, outside [%g, %g]" % (frame, h.name, angle, lo, hi))
    play(scene, FRAMES, each)
    for o in fixed:
        if (o.matrix_world.translation - start[o].translation).length > 1e-4 * max(1.0, size_of(o)):
            problems.append("fixed body %s moved from %s to %s" % (o.name, tuple(start[o].translation), tuple(o.matrix_world.translation)))
    for o, (display, placed) in shown.items():
        # What the game shows of a body goes where the body went.
        wanted = o.matrix_world @ start[o].inverted() @ placed
        if (display.matrix_world.translation - wanted.translation).length > 1e-3 * max(1.0, size_of(o)):
            problems.append("display proxy %s did not follow %s" % (display.name, o.name))
    fell = []
    if floor is not None:
        for o in moving:
            under = [lowest(f) for f in collides if frozenset((o, f)) not in apart]
            if any(o.rigid_body.collision_collections) and under and \
                    o.matrix_world.translation.z < min(under) - 0.01 * max(1.0, size_of(o)):
                fell.append(o.name)
        if fell:
            problems.append("fell through the floor (below %.3f): %s" % (floor, ", ".join(fell[:8])))
    travel = max(((o.matrix_world.translation - start[o].translation).length for o in moving), default=0.0)
    # Once more with each constraint's first body held (a component's housing on a robot, an arena's
    # frame): the second body swings under gravity about the pivot, which must hold as well.
    held = [h.rigid_body_constraint.object1 for h in pivots if h.rigid_body_constraint.object1.rigid_body.type == 'ACTIVE']
    if held:
        for o in held:
            o.rigid_body.type = 'PASSIVE'
        play(scene, FRAMES, each)
        for o in held:
            if (o.matrix_world.translation - start[o].translation).length > 1e-4 * max(1.0, size_of(o)):
                problems.append("held body %s moved: the simulation was not played anew" % o.name)
            o.rigid_body.type = 'ACTIVE'
    figures = ("agrees with gmfkit's KHR_physics_rigid_bodies; " if agreed else "") + "%d bodies (%d fixed, %d shown through a display proxy that follows), %d hinges, wheels and points (pivots within %.3f %%, also with %d first bodies held), moving bodies went up to %.2f, floor %s" % (
        len(bodies), len(fixed), len(shown), len(hinges), worst["pivot"] * 100, len(held), travel, "none" if floor is None else "%.2f" % floor)
    return problems, figures


# ---- edits ----------------------------------------------------------------------------------------
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_documents as cd  # noqa: E402


def document(path):
    done = subprocess.run([GMFKIT, "decompile", "-q", path, "-o", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("gmfkit decompile %s: %s" % (path, done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("latin-1"), done.stderr.decode("utf-8", "replace")


def bodies_of(scene):
    return [o for o in scene.objects if physics.is_body(o) and not physics.compound_part(o)]


def hinge_empties(scene):
    return [o for o in scene.objects if o.get(physics.HELPER) == "hinge"]


def pair_empties(scene):
    return [o for o in scene.objects if o.get(physics.HELPER) == "pair"]


def body(name):
    return "*GMID_HAVOK_RIGIDBODY[%s]" % name


def hinge(name):
    return "*GMID_HAVOK_HINGE_CONSTRAINT[%s]" % name


PAIRS = ("*GMID_HAVOK_DIS_COLLISION_PAIRS", "*NUM_DISABLED_PAIRS")


# Each edit: made on a scene that has what it needs (else None), it returns what it expects to differ:
# (a block the difference lies in, the line's tag or None for any), and what it did.
def edit_mass(scene):
    o = next(o for o in bodies_of(scene) if o.rigid_body.type == 'ACTIVE')
    o.rigid_body.mass = o.rigid_body.mass * 2 + 0.5
    return [(body(o.name), "*MASS")], "%s mass %g" % (o.name, o.rigid_body.mass)


def edit_fixed(scene):
    o = next(o for o in bodies_of(scene) if o.rigid_body.type == 'ACTIVE' and not o.children)
    o.rigid_body.type = 'PASSIVE'
    return [(body(o.name), "*MASS")], "%s fixed" % o.name


def edit_friction(scene):
    o = bodies_of(scene)[0]
    o.rigid_body.friction = 0.75
    return [(body(o.name), "*FRICTION")], "%s friction 0.75" % o.name


def edit_bounciness(scene):
    o = bodies_of(scene)[0]
    o.rigid_body.restitution = 0.625
    return [(body(o.name), "*ELASTICITY")], "%s bounciness 0.625" % o.name


def edit_shape(scene):
    o = next(o for o in bodies_of(scene) if o.rigid_body.collision_shape == 'CONVEX_HULL')
    o.rigid_body.collision_shape = 'MESH'
    return [(body(o.name), "*SIMULATION_GEOMETRY")], "%s shape mesh" % o.name


def edit_proxy_set(scene):
    o = next(o for o in bodies_of(scene) if o.gmf_physics.collision_proxy is None and o.rigid_body.collision_shape == 'CONVEX_HULL')
    mesh = next(m for m in scene.objects if m.type == 'MESH' and m != o and m.rigid_body is None and m.get(physics.HELPER) is None)
    o.gmf_physics.collision_proxy = mesh
    return [(body(o.name), "*SIMULATION_GEOMETRY"), (body(o.name), "*GEOMETRY_PROXY_NAME")], "%s proxy %s" % (o.name, mesh.name)


def edit_proxy_changed(scene):
    with_proxy = [o for o in bodies_of(scene) if o.gmf_physics.collision_proxy is not None]
    o = with_proxy[0]
    other = next(b.gmf_physics.collision_proxy for b in with_proxy if b.gmf_physics.collision_proxy != o.gmf_physics.collision_proxy)
    o.gmf_physics.collision_proxy = other
    o.gmf_physics.proxy_shape = 'MESH'
    return [(body(o.name), "*SIMULATION_GEOMETRY"), (body(o.name), "*GEOMETRY_PROXY_NAME")], "%s proxy %s as mesh" % (o.name, other.name)


def edit_hinge_added(scene):
    if hinge_empties(scene):
        return None
    a, b = [o for o in bodies_of(scene) if o.rigid_body.type == 'ACTIVE'][:2]
    empty = bpy.data.objects.new("NewHinge", None)
    scene.collection.objects.link(empty)
    empty.location = (a.matrix_world.translation + b.matrix_world.translation) / 2
    c = physics.add_constraint(scene, empty, 'HINGE')
    c.object1, c.object2 = a, b
    c.disable_collisions = any(frozenset((p.rigid_body_constraint.object1, p.rigid_body_constraint.object2)) == frozenset((a, b))
                               for p in pair_empties(scene))
    return [("*GMID_HAVOK_CONSTRAINTSOLVER", None), ("*OBJECT_LIST", "*OBJECT_COUNT")], "hinge between %s and %s" % (a.name, b.name)


def edit_hinge_moved(scene):
    h = hinge_empties(scene)[0]
    h.location.x += 0.125
    return [(hinge(h["gmf_record"]), "*POINT"), (hinge(h.name), "*TM_ROW3")], "%s moved along x" % h.name


def edit_hinge_limits(scene):
    h = hinge_empties(scene)[0]
    c = h.rigid_body_constraint
    c.use_limit_ang_z, c.limit_ang_z_lower, c.limit_ang_z_upper = True, -0.25, 0.75
    return [(hinge(h["gmf_record"]), "*IS_LIMITED"), (hinge(h["gmf_record"]), "*ANGLE_LIMITS")], "%s limited to [-0.25, 0.75]" % h.name


def edit_disable_collisions(scene):
    h = next(h for h in hinge_empties(scene) if h.rigid_body_constraint.disable_collisions)
    h.rigid_body_constraint.disable_collisions = False
    return [PAIRS, ("*GMID_HAVOK_DIS_COLLISION_PAIRS", None), ("*GMID_HAVOK_RBCOLLECTION", "*NUM_DISABLED_PAIRS")], \
        "%s collides" % h.name


def edit_body_deleted(scene):
    o = next(o for o in bodies_of(scene) if not o.children and not any(
        e.rigid_body_constraint.object1 == o or e.rigid_body_constraint.object2 == o
        for e in scene.objects if e.rigid_body_constraint is not None))
    name = o.name
    bpy.data.objects.remove(o, do_unlink=True)
    return [(body(name), None), ("*GMID_HAVOK_RIGIDBODY_LIST", "*COUNT"), ("*GMID_HAVOK_RBCOLLECTION", "*COUNT"),
            ("*GEOMOBJECT[%s]" % name, None), ("*OBJECT_LIST", "*OBJECT_COUNT")], "%s deleted" % name


def edit_body_duplicated(scene):
    o = next(o for o in bodies_of(scene) if not o.children and o.gmf_physics.collision_proxy is None)
    copy = o.copy()
    copy.data = o.data.copy()
    for c in o.users_collection:
        if copy.name not in c.objects:
            c.objects.link(copy)
    copy.location.x += 1
    return [(body(copy.name), None), ("*GMID_HAVOK_RIGIDBODY_LIST", "*COUNT"), ("*GMID_HAVOK_RBCOLLECTION", "*COUNT"),
            ("*GEOMOBJECT[%s]" % copy.name, None), ("*OBJECT_LIST", "*OBJECT_COUNT"), PAIRS,
            ("*GMID_HAVOK_DIS_COLLISION_PAIRS", None)], "%s duplicated as %s" % (o.name, copy.name)


def edit_gravity(scene):
    if "gmf" not in scene:
        return None
    scene.gravity = (0, 0, -4.5)
    return [("*GMID_HAVOK_SIMOBJECT", "*GRAVITY")], "gravity 4.5 down"


def edit_world_scale(scene):
    if "gmf" not in scene:
        return None
    scene.gmf_physics.world_scale = 100
    return [("*GMID_HAVOK_SIMOBJECT", "*WORLDSCALE")], "world scale 100 in the GMF Physics panel"


def edit_inactive(scene):
    o = next(o for o in bodies_of(scene) if not o.rigid_body.use_start_deactivated)
    o.rigid_body.use_start_deactivated = True
    return [(body(o.name), "*INACTIVE")], "%s inactive (starts deactivated)" % o.name


def edit_display_proxy(scene):
    o = next(o for o in bodies_of(scene) if o.gmf_physics.display_proxy is None)
    mesh = next(m for m in scene.objects if m.type == 'MESH' and m != o and m.rigid_body is None and m.get(physics.HELPER) is None)
    o.gmf_physics.display_proxy = mesh
    return [(body(o.name), "*USE_DISPLAY_PROXY"), (body(o.name), "*DISPLAY_PROXY_NAME")], \
        "%s shown through %s in the GMF Physics panel" % (o.name, mesh.name)


EDITS = [edit_gravity, edit_world_scale, edit_inactive, edit_display_proxy, edit_mass, edit_fixed, edit_friction, edit_bounciness, edit_shape, edit_proxy_set, edit_proxy_changed,
         edit_hinge_added, edit_hinge_moved, edit_hinge_limits, edit_disable_collisions, edit_body_deleted,
         edit_body_duplicated]


def expected(difference, expectations):
    for block, tag in expectations:
        if block in difference.path[-1] or any(p.startswith(block) for p in difference.path[:-1]) or \
                (block in difference.path and (tag is None or difference.path[-1] == tag)):
            if tag is None or difference.path[-1] == tag or block == difference.path[-1]:
                return True
    return False


def check_edits(files, folder):
    problems, landed = [], 0
    tried = 0
    baselines = {}
    for edit in EDITS:
        what = None
        for source in files:
            reset()
            bpy.ops.import_scene.gmf(filepath=source)
            try:
                made = edit(bpy.context.scene)
            except (StopIteration, IndexError, ValueError):
                made = None
            if made is not None:
                break
        if made is None:
            # Any folder of the game's files is tested: one may hold nothing this edit needs.
            print("blender physics: edit %s skipped (no file has what it needs)" % edit.__name__)
            continue
        expectations, what = made
        tried += 1
        out = os.path.join(folder, edit.__name__ + ".gmf")
        bpy.ops.export_scene.gmf(filepath=out)
        if source not in baselines:
            base = os.path.join(folder, "untouched-%d.gmf" % len(baselines))
            reset()
            bpy.ops.import_scene.gmf(filepath=source)
            bpy.ops.export_scene.gmf(filepath=base)
            baselines[source] = document(base)[0]
        c = cd.compare(baselines[source], document(out)[0])
        stray = [d for d in c.differences if not expected(d, expectations)]
        if not c.differences:
            problems.append("%s (%s on %s): nothing changed" % (edit.__name__, what, os.path.basename(source)))
        elif stray:
            problems.append("%s (%s on %s): %s" % (edit.__name__, what, os.path.basename(source),
                                                   "; ".join(str(d) for d in stray[:3])))
        else:
            landed += 1
            print("blender physics: edit %s landed (%d lines), nothing else changing" % (what, len(c.differences)))
    return problems, landed, tried


def build_component(folder):
    """A component from nothing: a body with mass and a lower-poly proxy, a second part on a hinge, an
    attachment point; exported, its game file decompiled."""
    reset()
    scene = bpy.context.scene
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.1, depth=0.2, location=(0, 0, 0))
    housing = bpy.context.active_object
    housing.name = "housing"
    bpy.ops.rigidbody.object_add(type='ACTIVE')
    housing.rigid_body.mass = 12
    bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.1, depth=0.2, location=(0, 0, 0))
    proxy = bpy.context.active_object
    proxy.name = "housing_collision"
    housing.gmf_physics.collision_proxy = proxy
    bpy.ops.mesh.primitive_cube_add(size=0.1, location=(0, 0, 0.15))
    axle = bpy.context.active_object
    axle.name = "axle"
    bpy.ops.rigidbody.object_add(type='ACTIVE')
    axle.rigid_body.mass = 3
    # Object > Rigid Body > Connect: the active object is the first body (the housing, as the game's
    # components have it), the hinge where the selected one (the axle) is.
    for o in bpy.context.view_layer.objects:
        o.select_set(o in (housing, axle))
    bpy.context.view_layer.objects.active = housing
    bpy.ops.rigidbody.connect(con_type='HINGE', pivot_type='SELECTED')
    bpy.ops.object.empty_add(type='ARROWS', location=(0, 0, -0.1))
    point = bpy.context.active_object
    point.name = "Point01"
    point["type"] = "attach"
    out = os.path.join(folder, "component.gmf")
    from io_scene_gmf import operators
    said_by_import = []
    report = operators.report_lines

    def keep(op, outcome, failed, work=None):
        said_by_import.extend(outcome.lines)
        return report(op, outcome, failed, work)
    operators.report_lines = keep
    # A field of the panel that the extension has no place for, on a body no record stands for: the
    # export says it is not written (gmfkit import gives a new body the game's defaults).
    axle.gmf_physics.optimization = 0.25
    said_by_addon = []
    after = physics.after_gltf_export

    def keep_warnings(*args):
        said_by_addon.extend(after(*args))
        return said_by_addon
    physics.after_gltf_export = keep_warnings
    try:
        result = bpy.ops.export_scene.gmf(filepath=out)
    finally:
        operators.report_lines = report
        physics.after_gltf_export = after
    if 'FINISHED' not in result:
        return ["the component's export: %s" % result]
    text, said = document(out)
    problems = [] if [w for w in said_by_addon if w.startswith("axle: its optimisation level is not written")] and \
        len(said_by_addon) == 1 else ["the add-on's warnings %s, expected one of the axle's optimisation level" % said_by_addon]
    problems += ["gmfkit import said: " + l for l in said_by_import if any(
        w in l.lower() for w in ("havok", "physics", "rigid", "hinge", "collision", "simulation"))]
    if said.strip():
        problems.append("its decompile is not clean: %s" % said.strip()[:300])
    doc = cd.parse(text)
    objects = next((b for b in doc.items if isinstance(b, cd.Block) and b.tag == "*OBJECT_LIST"), None)
    kinds = [b.tag for b in objects.items if isinstance(b, cd.Block)] if objects else []
    points = [b.label() for b in objects.items if isinstance(b, cd.Block) and b.tag == "*GMID_ATTACHMENTPT"] if objects else []
    if points != ["Point01"]:
        problems.append("attachment points %s, expected Point01 alone" % points)
    for kind in ("*GMID_HAVOK_SIMOBJECT", "*GMID_HAVOK_RBCOLLECTION", "*GMID_HAVOK_CONSTRAINTSOLVER", "*GMID_ATTACHMENTPT"):
        if kind not in kinds:
            problems.append("no %s record (records: %s)" % (kind, kinds))
    lines = "\n".join(cd_lines(doc))
    for needed in ("*MASS\t12", "*MASS\t3", "*GEOMETRY_PROXY_NAME\thousing_collision", "*SIMULATION_GEOMETRY\t3",
                   "*BODY1\thousing", "*BODY2\taxle", "*WORLDSCALE\t39.37"):
        if needed not in lines:
            problems.append("no line %r" % needed)
    # The hinge's two parts do not collide (Blender's Disable Collisions, on by default); a new pair's
    # order is gmfkit import's.
    if "{ housing\taxle  }" not in lines and "{ axle\thousing  }" not in lines:
        problems.append("no disabled pair of housing and axle")
    # gmfkit import said nothing about physics (its warnings reach the report as lines).
    return problems


def cd_lines(block):
    for item in block.items:
        if isinstance(item, str):
            yield item.strip()
        else:
            yield from cd_lines(item)


failures = 0
try:
    problems = check_limit_sign()
except Exception:
    problems = [traceback.format_exc()]
if problems:
    failures += 1
    print("FAILED: the asymmetric hinge limit: " + "; ".join(problems))
else:
    print("blender physics: an asymmetric hinge limit [-0.5, 0.1] holds in the game's angle, swung to both ends")
files = [l.rstrip("\n") for l in open(argv[0], encoding="utf-8") if l.strip()]
played = 0
scratch = argv[2] if len(argv) >= 3 else None
if scratch:
    os.makedirs(scratch, exist_ok=True)


def limited_copy(files, folder):
    """The first file with a free hinge, that hinge given the asymmetric limit [-0.25, 0.75] in its
    document and compiled: the export's limit and Blender's must be the same range of the game's."""
    import re
    for source in files:
        text = subprocess.run([GMFKIT, "decompile", "-q", source, "-o", "-"], stdout=subprocess.PIPE).stdout.decode("latin-1")
        hinge = re.search(r"\*GMID_HAVOK_HINGE_CONSTRAINT\s*\{[^{}]*(\{[^{}]*\}[^{}]*)*\}", text)
        if hinge is None or "*IS_LIMITED 0" not in hinge.group(0):
            continue
        block = hinge.group(0).replace("*IS_LIMITED 0", "*IS_LIMITED 1")
        block = re.sub(r"\*ANGLE_LIMITS [^\r\n]*", "*ANGLE_LIMITS -0.25\t0.75", block)
        document = os.path.join(folder, "limited_txt.gmf")
        with open(document, "w", encoding="latin-1", newline="") as f:
            f.write(text[:hinge.start()] + block + text[hinge.end():])
        binary = os.path.join(folder, "limited.gmf")
        done = subprocess.run([GMFKIT, "compile", "-q", "--force", "--no-backup", document, "-o", binary],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError("gmfkit compile of %s with a limited hinge: %s" % (source, done.stderr.decode("utf-8", "replace")))
        return binary
    return None


if GMFKIT and scratch:
    limited = limited_copy(files, scratch)
    if limited is not None:
        files = files + [limited]
for source in files:
    try:
        problems, figures = check_file(source, scratch)
    except Exception:
        problems, figures = [traceback.format_exc()], None
    if problems:
        failures += 1
        print("FAILED: play %s: %s" % (source, "; ".join(problems)))
    else:
        played += 1
        print("blender physics: %s: %d frames: %s" % (source, FRAMES, figures))
print("blender physics: %d of %d files played as the game holds them" % (played, len(files)))
if len(argv) >= 3:
    folder = argv[2]
    try:
        problems, landed, tried = check_edits(files, folder)
    except Exception:
        problems, landed, tried = [traceback.format_exc()], 0, len(EDITS)
    for p in problems:
        failures += 1
        print("FAILED: edit " + p)
    print("blender physics: %d of %d edits landed, nothing else changing (%d of %d had a file to be made on)"
          % (landed, tried, tried, len(EDITS)))
    try:
        problems = build_component(folder)
    except Exception:
        problems = [traceback.format_exc()]
    if problems:
        failures += 1
        print("FAILED: the component from nothing: " + "; ".join(problems))
    else:
        print("blender physics: a component from nothing (two parts, a proxy, a hinge, an attachment point) "
              "is a complete game file that decompiles clean")
sys.exit(1 if failures else 0)
