#!/usr/bin/env python3
"""The comparer's bounds, at their edges: what scripts/test-blender's verdicts rest on."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_documents as cd  # noqa: E402


def after(x, ulps):
    """The 32-bit float ulps steps above x, as the shortest text that reads back to it."""
    (bits,) = struct.unpack("<i", struct.pack("<f", x))
    (y,) = struct.unpack("<f", struct.pack("<i", bits + ulps))
    return repr(y)


SOURCE = """GMA\r
*SCENE\r
{\r
\t*SCENE_FILENAME\tarena.max\r
}\r
*OBJECT_LIST\r
{\r
\t*GEOMOBJECT\r
\t{\r
\t\t*NODE_NAME\tfloor\r
\t\t*NODE_TM\r
\t\t{\r
\t\t\t*TM_ROW3 0\t1.5\t0\r
\t\t}\r
\t\t*MESH_TVERT\t0\t0.3\t0.7\t0\r
\t\t*MESH_VERTEXNORMAL\t0\t0\t1\t0\r
\t}\r
\t*GEOMOBJECT\r
\t{\r
\t\t*NODE_NAME\twall\r
\t}\r
}\r
"""

# (what, the source's line, the result's line or None to drop it, differences expected)
CASES = [
    ("the same text", "*TM_ROW3 0\t1.5\t0", "*TM_ROW3 0\t1.5\t0", 0),
    ("a record field off in its last digit", "*TM_ROW3 0\t1.5\t0", "*TM_ROW3 0\t1.5000001\t0", 1),
    ("a texture vertex 1 ulp off", "*MESH_TVERT\t0\t0.3\t0.7\t0", "*MESH_TVERT\t0\t0.3\t%s\t0" % after(0.7, 1), 0),
    ("a texture vertex 2 ulps off", "*MESH_TVERT\t0\t0.3\t0.7\t0", "*MESH_TVERT\t0\t0.3\t%s\t0" % after(0.7, 2), 1),
    ("a texture vertex of another number", "*MESH_TVERT\t0\t0.3\t0.7\t0", "*MESH_TVERT\t1\t0.3\t0.7\t0", 1),
    ("a normal 0.4 degrees off", "*MESH_VERTEXNORMAL\t0\t0\t1\t0", "*MESH_VERTEXNORMAL\t0\t0.006981\t1\t0", 0),
    ("a normal 0.6 degrees off", "*MESH_VERTEXNORMAL\t0\t0\t1\t0", "*MESH_VERTEXNORMAL\t0\t0.010472\t1\t0", 1),
    ("a line dropped: one difference, the lines after it still matched", "*SCENE_FILENAME\tarena.max", None, 1),
    ("an object gone: one difference", "\t*GEOMOBJECT\r\n\t{\r\n\t\t*NODE_NAME\twall\r\n\t}\r\n", None, 1),
]


def main():
    failures = 0
    for what, line, result, expected in CASES:
        assert line in SOURCE, what
        if result is not None:
            edited = SOURCE.replace(line, result, 1)
        else:
            edited = SOURCE.replace(line if line.endswith("\r\n") else line + "\r\n", "", 1)
        c = cd.compare(SOURCE, edited)
        if len(c.differences) != expected:
            failures += 1
            print("FAILED: %s: %d differences, expected %d: %s" % (what, len(c.differences), expected,
                                                                   "; ".join(map(str, c.differences))))
    print("compare_documents: %d of %d cases as expected" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
