# The X server's screen as a PNG, for the pictures of Blender's window (scripts/blender-screenshot):
# Blender 4 and later read back a black window from Mesa's software OpenGL under Xvfb.
import os

import bpy


def screen_from_xvfb(folder, picture):
    """The X server's screen, from the XWD file Xvfb keeps of it in FOLDER (-fbdir), as a PNG."""
    import struct
    import numpy
    data = open(os.path.join(folder, "Xvfb_screen0"), "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, line, masks, colours = fields[7], fields[11], fields[12], fields[14:17], fields[19]
    if bits != 32:
        raise RuntimeError("Xvfb's screen has %d bits a pixel, not 32" % bits)
    rows = numpy.frombuffer(data, dtype="<u4" if byte_order == 0 else ">u4", count=line // 4 * height,
                            offset=header + 12 * colours).reshape(height, line // 4)[:, :width]
    rgba = numpy.ones((height, width, 4), dtype=numpy.float32)
    for channel, mask in enumerate(masks):
        shift = (mask & -mask).bit_length() - 1
        rgba[:, :, channel] = ((rows & mask) >> shift) / float(mask >> shift)
    image = bpy.data.images.new("screenshot", width, height)
    image.pixels.foreach_set(rgba[::-1].ravel())  # Blender's rows go bottom-up
    image.filepath_raw = picture
    image.file_format = 'PNG'
    image.save()
