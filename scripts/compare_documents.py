#!/usr/bin/env python3
"""Compares two documents of one model field by field, as a round trip through Blender must keep it:
every field exact, except texture vertices (within 1 ulp of a 32-bit float) and normals (within
0.5 degrees). Blocks are matched by their tag and the name they hold (*NODE_NAME, *MATERIAL_NAME), so
that an added or removed object is one difference rather than a shift of everything after it.

As a program: compare_documents.py SOURCE_txt.gmf RESULT_txt.gmf prints the differences and exits
1 when there are any. As a module: compare(a, b) returns a Comparison."""
import math
import struct
import sys

ULP_TAGS = {"*MESH_TVERT"}
NORMAL_TAGS = {"*MESH_FACENORMAL", "*MESH_VERTEXNORMAL"}
NAME_TAGS = ("*NODE_NAME", "*MATERIAL_NAME")
MAX_ULPS = 1
MAX_DEGREES = 0.5


class Block:
    def __init__(self, tag):
        self.tag = tag
        self.items = []  # lines (str) and blocks, in order

    def label(self):
        for item in self.items:
            if isinstance(item, str) and item.split("\t", 1)[0] in NAME_TAGS:
                return item.split("\t", 1)[1] if "\t" in item else ""
        return None


def parse(text):
    root = Block("")
    stack = [root]
    last = None
    for raw in text.replace("\r\n", "\n").split("\n"):
        line = raw.strip("\t ")
        if not line:
            continue
        if line == "{":
            block = Block(last if isinstance(last, str) else "")
            # The line that opened the block is its tag, not a field of its parent.
            if stack[-1].items and stack[-1].items[-1] is last:
                stack[-1].items.pop()
            stack[-1].items.append(block)
            stack.append(block)
            last = None
        elif line == "}":
            if len(stack) > 1:
                stack.pop()
            last = None
        else:
            stack[-1].items.append(line)
            last = line
    return root


def ordered_bits(x):
    """A 32-bit float as an integer whose distance to another's is the number of floats between."""
    (b,) = struct.unpack("<i", struct.pack("<f", x))
    return b if b >= 0 else -(b & 0x7FFFFFFF)


def numbers(words):
    try:
        return [float(w) for w in words]
    except ValueError:
        return None


class Comparison:
    def __init__(self):
        self.fields = 0          # lines compared
        self.exact = 0           # of which identical text
        self.max_ulps = 0        # texture vertices
        self.max_degrees = 0.0   # normals
        self.differences = []    # Difference

    @property
    def same(self):
        return not self.differences

    def differ(self, path, what, old=None, new=None):
        self.differences.append(Difference(path, what, old, new))


class Difference:
    def __init__(self, path, what, old, new):
        self.path = list(path)  # block names down to the field's tag
        self.what = what
        self.old, self.new = old, new  # the two lines, or the two blocks, where there are two

    def __str__(self):
        return "%s: %s" % ("/".join(self.path), self.what)


def angle(a, b):
    na = math.sqrt(sum(x * x for x in a))
    nb = math.sqrt(sum(x * x for x in b))
    if na == 0 or nb == 0:
        return 0.0 if na == nb else 180.0
    c = sum(x * y for x, y in zip(a, b)) / (na * nb)
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def compare_line(a, b, path, out):
    out.fields += 1
    if a == b:
        out.exact += 1
        return
    wa, wb = a.split(), b.split()
    tag = wa[0]
    if tag != wb[0] or len(wa) != len(wb) or wa[1] != wb[1] or tag not in ULP_TAGS | NORMAL_TAGS:
        out.differ(path, "%r, expected %r" % (b, a), a, b)
        return
    va, vb = numbers(wa[2:]), numbers(wb[2:])
    if va is None or vb is None:
        out.differ(path, "%r, expected %r" % (b, a), a, b)
        return
    if tag in ULP_TAGS:
        ulps = max(abs(ordered_bits(x) - ordered_bits(y)) for x, y in zip(va, vb))
        out.max_ulps = max(out.max_ulps, ulps)
        if ulps > MAX_ULPS:
            out.differ(path, "%r, expected %r (%d ulps)" % (b, a, ulps), a, b)
    else:
        degrees = angle(va, vb)
        out.max_degrees = max(out.max_degrees, degrees)
        if degrees > MAX_DEGREES:
            out.differ(path, "%r, expected %r (%.3g degrees)" % (b, a, degrees), a, b)


def by_tag(block):
    lines = {}
    for item in block.items:
        if isinstance(item, str):
            lines.setdefault(item.split("\t", 1)[0].split(" ", 1)[0], []).append(item)
    return lines


def key(block, seen):
    k = (block.tag, block.label())
    seen[k] = seen.get(k, 0) + 1
    return k + (seen[k],)


def compare_blocks(a, b, path, out):
    # The k-th line of a tag against the k-th line of that tag: a line missing is one difference, not
    # a shift of all after it (the compile takes a record's lines in any order).
    lines_a, lines_b = by_tag(a), by_tag(b)
    for tag, la in lines_a.items():
        lb = lines_b.get(tag, [])
        for x, y in zip(la, lb):
            compare_line(x, y, path + [tag], out)
        for extra in la[len(lb):]:
            out.differ(path + [tag], "line %r missing" % extra, old=extra)
    for tag, lb in lines_b.items():
        for extra in lb[len(lines_a.get(tag, [])):]:
            out.differ(path + [tag], "line %r added" % extra, new=extra)
    seen_a, seen_b = {}, {}
    blocks_a = {key(i, seen_a): i for i in a.items if isinstance(i, Block)}
    blocks_b = {key(i, seen_b): i for i in b.items if isinstance(i, Block)}
    for k, block in blocks_a.items():
        if k in blocks_b:
            compare_blocks(block, blocks_b[k], path + [block_name(k)], out)
        else:
            out.differ(path + [block_name(k)], "block missing", old=block)
    for k, block in blocks_b.items():
        if k not in blocks_a:
            out.differ(path + [block_name(k)], "block added", new=block)


def block_name(k):
    return k[0] + ("[%s]" % k[1] if k[1] is not None else "") + ("#%d" % k[2] if k[2] > 1 else "")


def compare(source_text, result_text):
    out = Comparison()
    compare_blocks(parse(source_text), parse(result_text), [], out)
    return out


def main(argv):
    if len(argv) != 3:
        print("usage: compare_documents.py SOURCE_txt.gmf RESULT_txt.gmf", file=sys.stderr)
        return 2
    texts = [open(p, encoding="latin-1").read() for p in argv[1:]]
    c = compare(*texts)
    for d in c.differences:
        print(d)
    print("%d fields, %d exact, texture vertices within %d ulp, normals within %.3g degrees, %d differences"
          % (c.fields, c.exact, c.max_ulps, c.max_degrees, len(c.differences)))
    return 0 if c.same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
