#!/usr/bin/python3
"""What the window tests do on an X display that xdotool cannot: screenshots, the pixels of the 3-D
view in one, and a file dragged from a window of our own (GTK), as a file manager drags it.

  x11_helper.py shot OUT.png [X Y W H]  the screen (or a part of it) as a PNG
  x11_helper.py view PNG                where the 3-D view is (its background colour's box) and
                                        the mean colour of its middle: "x y w h r g b"
  x11_helper.py drag FILE               a small window at the screen's top left offering FILE as
                                        text/uri-list (and text/plain); prints "x y" of its middle and
                                        exits after a drop or 60 s
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

# The scene's clear colour (model_view.qml).
BACKGROUND = (0x2B, 0x30, 0x38)


def shot(out, box=None):
    root = Gdk.get_default_root_window()
    x, y, w, h = box or (0, 0, root.get_width(), root.get_height())
    Gdk.pixbuf_get_from_window(root, x, y, w, h).savev(out, "png", [], [])


def pixels(path):
    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    return pb.get_width(), pb.get_height(), pb.get_rowstride(), pb.get_n_channels(), pb.get_pixels()


def view(path):
    w, h, stride, n, data = pixels(path)

    def near(i):
        return all(abs(data[i + c] - BACKGROUND[c]) <= 3 for c in range(3))

    xs, ys = [], []
    for y in range(0, h, 2):
        row = y * stride
        for x in range(0, w, 2):
            if near(row + x * n):
                xs.append(x)
                ys.append(y)
    if len(xs) < 1000:
        print("none")
        return
    xs.sort()
    ys.sort()
    # The box of the background, ignoring a few stray pixels of the same colour elsewhere.
    k = len(xs) // 200
    x0, x1, y0, y1 = xs[k], xs[-1 - k], ys[k], ys[-1 - k]
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    # The middle tenth of each side: the same part of the model in views of slightly other sizes.
    rx, ry = max(1, (x1 - x0) // 20), max(1, (y1 - y0) // 20)
    total = [0, 0, 0]
    count = 0
    for y in range(cy - ry, cy + ry + 1):
        for x in range(cx - rx, cx + rx + 1):
            i = y * stride + x * n
            for c in range(3):
                total[c] += data[i + c]
            count += 1
    print(x0, y0, x1 - x0, y1 - y0, *(round(t / count) for t in total))


def drag(path):
    uri = GLib.filename_to_uri(path, None)
    window = Gtk.Window(title="drag source")
    window.set_default_size(160, 80)
    window.move(0, 0)
    label = Gtk.EventBox()
    label.add(Gtk.Label(label="drag me"))
    window.add(label)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0), Gtk.TargetEntry.new("text/plain", 0, 1)]
    label.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

    def data_get(_w, _ctx, selection, info, _time):
        if info == 0:
            selection.set_uris([uri])
        else:
            selection.set_text(path, -1)

    label.connect("drag-data-get", data_get)
    label.connect("drag-end", lambda *_: GLib.timeout_add(500, Gtk.main_quit))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def say_where():
        x, y = window.get_position()
        w, h = window.get_size()
        print(x + w // 2, y + h // 2, flush=True)
        return False

    GLib.timeout_add(500, say_where)
    GLib.timeout_add_seconds(60, Gtk.main_quit)
    Gtk.main()


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "shot":
        shot(args[0], tuple(int(a) for a in args[1:5]) if len(args) >= 5 else None)
    elif cmd == "view":
        view(args[0])
    elif cmd == "drag":
        drag(args[0])
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main()
