# Run inside Blender by scripts/test-blender, with the add-on installed: the game's physics as
# Blender's, played.
#   blender -b --python blender_physics.py -- LIST
#       LIST lines: a game file with physics. Each is imported through the add-on and played for 100
#       frames: fixed bodies stay where they are, every hinge keeps its pivot (the two bodies' copies of
#       it within 1 % of their size) and its limits, and nothing ends below the lowest fixed body (an
#       arena's floor). First, a hinge with an asymmetric limit, made through the add-on's own mapping,
#       is swung against each of its ends: the game's angle (read in the game's frame) stays within the
#       game's limits.
import math
import sys
import traceback

import bpy
from mathutils import Matrix, Vector

argv = sys.argv[sys.argv.index("--") + 1:]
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
        record = {"*BODY1": "base", "*BODY2": "arm", "*NODE_NAME": "Hinge01", "*IS_LIMITED": "1",
                  "*ANGLE_LIMITS": "%r\t%r" % (lo, hi), "*POINT": "0\t0\t0", "*SPIN_AXIS": "0\t1\t0"}
        empty = physics.constraint_to_blender(scene, "*GMID_HAVOK_HINGE_CONSTRAINT", record,
                                              {"base": base, "arm": arm}, 1.0)
        empty.rigid_body_constraint.disable_collisions = True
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


def check_file(source):
    reset()
    result = bpy.ops.import_scene.gmf(filepath=source)
    if 'FINISHED' not in result:
        return ["import: %s" % result], None
    scene = bpy.context.scene
    bodies = [o for o in scene.objects if o.rigid_body is not None and o.get(physics.HELPER) is None
              and not (o.parent is not None and o.parent.rigid_body is not None and
                       o.parent.rigid_body.collision_shape == 'COMPOUND')]
    fixed = [o for o in bodies if o.rigid_body.type == 'PASSIVE']
    moving = [o for o in bodies if o.rigid_body.type == 'ACTIVE']
    hinges = [o for o in scene.objects if o.rigid_body_constraint is not None and
              o.rigid_body_constraint.type == 'HINGE' and o.get(physics.HELPER) == "hinge"]
    start = {o: o.matrix_world.copy() for o in bodies}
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
            if c.use_limit_ang_z:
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
    figures = "%d bodies (%d fixed), %d hinges (pivots within %.3f %%), moving bodies went up to %.2f, floor %s" % (
        len(bodies), len(fixed), len(hinges), worst["pivot"] * 100, travel, "none" if floor is None else "%.2f" % floor)
    return problems, figures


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
for source in files:
    try:
        problems, figures = check_file(source)
    except Exception:
        problems, figures = [traceback.format_exc()], None
    if problems:
        failures += 1
        print("FAILED: play %s: %s" % (source, "; ".join(problems)))
    else:
        played += 1
        print("blender physics: %s: %d frames: %s" % (source, FRAMES, figures))
print("blender physics: %d of %d files played as the game holds them" % (played, len(files)))
sys.exit(1 if failures else 0)
