#!/usr/bin/env python3
"""Checks what came back from Blender against its source, by their documents (gmfkit decompile):
an untouched model within the bounds of compare_documents.py, and each edit landed where it should
with nothing else changed. Used by scripts/test-blender.
  check_roundtrip.py GMFKIT LIST
LIST lines: "model <TAB> SOURCE.gmf <TAB> RESULT.gmf",
            "same <TAB> ONE.gmf <TAB> OTHER.gmf" (two ways through Blender that must give the same file), or
            "edit <TAB> NAME <TAB> SOURCE.gmf <TAB> RESULT.gmf <TAB> WHAT.json" (written by blender_roundtrip.py)"""
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_documents as cd  # noqa: E402


def document(gmfkit, path):
    done = subprocess.run([gmfkit, "decompile", "-q", path, "-o", "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("gmfkit decompile %s: %s" % (path, done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("latin-1")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def values(line):
    """The last three numbers of a line (*TM_ROWn puts a blank, not a TAB, after its tag)."""
    return [float(w) for w in line.split()[-3:]]


def within(path, *names):
    return any(p.split("[", 1)[-1].rstrip("]") in names for p in path if "[" in p)


def counts_only(differences):
    """The differences that are not a list's count line."""
    return [d for d in differences if not d.path[-1].endswith("_COUNT")]


def all_lines(block):
    for item in block.items:
        if isinstance(item, str):
            yield item
        else:
            yield from all_lines(item)


# Each edit's check: the comparison of source and result, what the edit was; a list of problems.
def check_move_object(c, what):
    problems = [str(d) for d in c.differences if d.path[-1] != "*TM_ROW3"]
    own = [d for d in c.differences if d.path[-1] == "*TM_ROW3" and within(d.path, what["object"])
           and d.path[-2].startswith("*NODE_TM")]
    if not own:
        return problems + ["%s's *TM_ROW3 did not change" % what["object"]]
    old, new = values(own[0].old), values(own[0].new)
    moved = [n - o for o, n in zip(old, new)]
    if max(abs(m - e) for m, e in zip(moved, what["delta"])) > 1e-4:
        problems.append("%s moved by %s, expected %s" % (what["object"], moved, what["delta"]))
    return problems


def check_move_vertex(c, what):
    problems = []
    moved = 0
    for d in c.differences:
        if d.path[-1] == "*MESH_VERTEX" and within(d.path, what["object"]):
            if list(map(f32, values(d.old))) == list(map(f32, what["from"])) and \
                    list(map(f32, values(d.new))) == list(map(f32, what["to"])):
                moved += 1
                continue
        if d.path[-1] in cd.NORMAL_TAGS and within(d.path, what["object"]):
            continue  # the faces around the vertex may turn
        problems.append(str(d))
    if not moved:
        problems.append("no vertex of %s moved from %s to %s" % (what["object"], what["from"], what["to"]))
    return problems


def check_material_colour(c, what):
    want = "*MATERIAL_DIFFUSE\t" + what["diffuse"]
    landed = [d for d in c.differences if d.path[-1] == "*MATERIAL_DIFFUSE" and within(d.path, what["material"])
              and d.new == want]
    others = [str(d) for d in c.differences if d not in landed]
    return others + ([] if landed else ["%s's diffuse is not %s" % (what["material"], what["diffuse"])])


def check_duplicate(c, what):
    added = [d for d in c.differences if d.what == "block added" and within(d.path, what["copy"])]
    problems = [str(d) for d in counts_only(c.differences) if d not in added]
    if not added:
        return problems + ["no object %s" % what["copy"]]
    original = [d for d in cd.parse(c.source).items if isinstance(d, cd.Block) for d in d.items
                if isinstance(d, cd.Block) and d.label() == what["object"]]
    rename = lambda line: line.replace("\t" + what["copy"], "\t" + what["object"])
    copy_lines = [rename(l) for l in all_lines(added[0].new)]
    if original and copy_lines != list(all_lines(original[0])):
        problems.append("the copy %s is not %s under another name" % (what["copy"], what["object"]))
    return problems


def check_delete(c, what):
    gone = [d for d in c.differences if d.what == "block missing" and within(d.path, what["object"])]
    problems = [str(d) for d in counts_only(c.differences) if d not in gone]
    return problems + ([] if gone else ["%s is still there" % what["object"]])


def check_new_cube(c, what, result):
    added = {d.path[-1].split("[", 1)[0]: d for d in c.differences if d.what == "block added"}
    problems = [str(d) for d in counts_only(c.differences) if d not in added.values()]
    cube, material = added.get("*GEOMOBJECT"), added.get("*MATERIAL")
    if cube is None or material is None:
        return problems + ["the cube and its material did not both arrive"]
    faces = [l for l in all_lines(cube.new) if l.startswith("*MESH_NUMFACES")]
    if faces != ["*MESH_NUMFACES\t%d" % what["faces"]]:
        problems.append("the cube has %s, expected %d faces" % (faces, what["faces"]))
    bitmaps = [l for l in all_lines(material.new) if l.startswith("*BITMAP\t")]
    if not bitmaps or what["bitmap"] not in bitmaps[0]:
        problems.append("the cube's material names bitmap %s, expected %s" % (bitmaps, what["bitmap"]))
    elif not os.path.isfile(os.path.join(os.path.dirname(result), "maps", bitmaps[0].split("\t", 1)[1])):
        problems.append("%s is not in maps/ beside %s" % (bitmaps[0].split("\t", 1)[1], result))
    return problems


EDITS = {
    "move-object": check_move_object,
    "move-vertex": check_move_vertex,
    "material-colour": check_material_colour,
    "duplicate": check_duplicate,
    "delete": check_delete,
}


def main(gmfkit, list_file):
    models = same = fields = exact = ulps = 0
    degrees = 0.0
    edits = landed = 0
    pairs = identical = same_bytes = 0
    failures = 0
    for line in open(list_file, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        try:
            if f[0] == "model":
                source, result = f[1], f[2]
                models += 1
                if open(source, "rb").read() == open(result, "rb").read():
                    same_bytes += 1
                c = cd.compare(document(gmfkit, source), document(gmfkit, result))
                fields += c.fields
                exact += c.exact
                ulps = max(ulps, c.max_ulps)
                degrees = max(degrees, c.max_degrees)
                if c.same:
                    same += 1
                    continue
                failures += 1
                print("%s: %d differences, the first: %s" % (result, len(c.differences),
                                                             "; ".join(map(str, c.differences[:3]))))
            elif f[0] == "same":
                pairs += 1
                one, other = open(f[1], "rb").read(), open(f[2], "rb").read()
                if one == other:
                    identical += 1
                    continue
                failures += 1
                c = cd.compare(document(gmfkit, f[1]), document(gmfkit, f[2]))
                print("%s differs from %s: %s" % (f[2], f[1], "; ".join(map(str, c.differences[:3]))))
            else:
                name, source, result, what_file = f[1:5]
                edits += 1
                what = json.load(open(what_file, encoding="utf-8"))
                text = document(gmfkit, source)
                c = cd.compare(text, document(gmfkit, result))
                c.source = text
                problems = check_new_cube(c, what, result) if name == "new-cube" else EDITS[name](c, what)
                if not problems:
                    landed += 1
                    print("edit %s (%s): landed" % (name, json.dumps(what)))
                    continue
                failures += 1
                print("edit %s (%s) FAILED: %s" % (name, json.dumps(what), "; ".join(problems[:4])))
        except Exception as e:  # a result that does not decompile is a failure, said, not a stop
            failures += 1
            print("%s FAILED: %s" % (line.strip(), e))
    print("%d of %d models came back within the bounds (%d byte for byte): %d fields, %d exact; texture vertices "
          "within %d ulp, normals within %.3g degrees" % (same, models, same_bytes, fields, exact, ulps, degrees))
    if pairs:
        print("%d of %d files through the add-on are byte for byte those through Blender's glTF add-on alone"
              % (identical, pairs))
    if edits:
        print("%d of %d edits landed, nothing else changing" % (landed, edits))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_roundtrip.py GMFKIT LIST")
    sys.exit(main(sys.argv[1], sys.argv[2]))
