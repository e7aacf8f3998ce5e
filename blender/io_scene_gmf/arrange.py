# What Blender's glTF importer leaves and a modder needs: physics-only meshes out of the way,
# attachment points as arrows, light maps seen, the vertex numbers out of the UV maps; and, for the
# glTF exporter, the reverse, undone once it has written. The keys read here are those of gmfkit's
# extras scheme (docs/gltf-extras.md): a "gmf" block on each node, mesh and material.
import bpy
import numpy

PHYSICS_COLLECTION = "GMF physics only"
LIGHT_MAP_NODE = "GMF light map"
# The identity of each corner, as the export carries it in two spare TEXCOORD sets: (file vertex,
# colour vertex) and (texture vertex of channel 1, of channel 2); -1 where there is none.
ID_ATTRIBUTES = ("gmf_vertex", "gmf_colour_vertex", "gmf_texture_vertex_1", "gmf_texture_vertex_2")


def gmf_block(idblock):
    value = idblock.get("gmf")
    return value if hasattr(value, "keys") else None


def flag(idblock, key):
    block = gmf_block(idblock)
    return block is not None and block.get(key) == "1"


def is_attachment_point(obj):
    block = gmf_block(obj)
    return obj.type == 'EMPTY' and block is not None and "USER DATA" in block


def after_import(context, objects):
    """Arranges what the glTF importer made of one model; returns a summary for the report."""
    physics = [o for o in objects if flag(o, "proxy")]
    if physics:
        hide_physics(context, physics)
    points = [o for o in objects if is_attachment_point(o)]
    for o in points:
        o.empty_display_type = 'ARROWS'
    meshes = {o.data for o in objects if o.type == 'MESH'}
    materials = {m for mesh in meshes for m in mesh.materials if m is not None}
    lit = sum(show_light_map(m) for m in materials)
    for mesh in meshes:
        keep_vertex_numbers(mesh)
    return "%d objects, %d physics-only (hidden, in the collection %s), %d attachment points, " \
           "%d light-mapped materials" % (len(objects), len(physics), PHYSICS_COLLECTION, len(points), lit)


def layer_of(layer, collection):
    if layer.collection == collection:
        return layer
    for child in layer.children:
        found = layer_of(child, collection)
        if found is not None:
            return found
    return None


def hide_physics(context, objects):
    # Hidden, not excluded: the objects stay in the scene, and the glTF exporter still takes them.
    collection = bpy.data.collections.new(PHYSICS_COLLECTION)
    context.collection.children.link(collection)
    for o in objects:
        for c in list(o.users_collection):
            c.objects.unlink(o)
        collection.objects.link(o)
        # Unseen, so not selected: an export of the selection or a delete must not take them unseen.
        o.select_set(False)
    collection.hide_render = True
    layer = layer_of(context.view_layer.layer_collection, collection)
    if layer is not None:
        layer.hide_viewport = True


# ---- light maps ----
def occlusion_texture(tree):
    """The image node that feeds the glTF Settings group's Occlusion (through its Separate node)."""
    for node in tree.nodes:
        if node.type != 'GROUP' or node.node_tree is None or "Occlusion" not in node.inputs:
            continue
        socket = node.inputs["Occlusion"]
        while socket.is_linked:
            source = socket.links[0].from_node
            if source.type == 'TEX_IMAGE':
                return source
            socket = next((s for s in source.inputs if s.is_linked), None)
            if socket is None:
                break
    return None


def principled(tree):
    return next((n for n in tree.nodes if n.type == 'BSDF_PRINCIPLED'), None)


def socket(sockets, identifier):
    # The Mix node's sockets share their names across its data types: only identifiers tell them apart.
    return next(s for s in sockets if s.identifier == identifier)


def show_light_map(material):
    """Base colour times the light map, in the node tree: what the game shows."""
    # The node tree, not Material.use_nodes: that flag is deprecated since Blender 5.0, where every
    # material has a tree; the glTF importer gives each material one in every version.
    block = gmf_block(material)
    tree = material.node_tree
    if block is None or "occlusion" not in block or tree is None:
        return False
    light_map, bsdf = occlusion_texture(tree), principled(tree)
    if light_map is None or bsdf is None or tree.nodes.get(LIGHT_MAP_NODE) is not None:
        return False
    base = bsdf.inputs["Base Color"]
    # The Mix node of Blender 3.4 and later, rather than the MixRGB node that is "Mix (Legacy)" now.
    mix = tree.nodes.new("ShaderNodeMix")
    mix.data_type = 'RGBA'
    mix.name = mix.label = LIGHT_MAP_NODE
    mix.blend_type = 'MULTIPLY'
    socket(mix.inputs, "Factor_Float").default_value = 1.0
    mix.location = (bsdf.location.x - 200, bsdf.location.y + 150)
    colour = socket(mix.inputs, "A_Color")
    if base.is_linked:
        tree.links.new(base.links[0].from_socket, colour)
    else:
        colour.default_value = base.default_value
    tree.links.new(light_map.outputs["Color"], socket(mix.inputs, "B_Color"))
    tree.links.new(socket(mix.outputs, "Result_Color"), base)
    return True


def bypass_light_map(material):
    """Links the base colour past the multiply, as the glTF exporter expects it; returns the undo."""
    tree = material.node_tree
    mix = tree.nodes.get(LIGHT_MAP_NODE) if tree else None
    bsdf = principled(tree) if tree else None
    if mix is None or bsdf is None:
        return None
    # A scene saved by an earlier version of the add-on holds a MixRGB node under this name.
    legacy = mix.bl_idname == "ShaderNodeMixRGB"
    result = mix.outputs["Color"] if legacy else socket(mix.outputs, "Result_Color")
    if not result.is_linked:
        return None
    base = bsdf.inputs["Base Color"]
    if not any(link.to_socket == base for link in result.links):
        return None
    colour = mix.inputs["Color1"] if legacy else socket(mix.inputs, "A_Color")
    if colour.is_linked:
        tree.links.new(colour.links[0].from_socket, base)
    else:
        for link in list(base.links):
            tree.links.remove(link)
        base.default_value = colour.default_value
    return lambda: tree.links.new(result, base)


# ---- vertex numbers ----
def corner_values(layer, count):
    uv = numpy.empty(count * 2, dtype=numpy.float32)
    layer.data.foreach_get("uv", uv)
    # Blender holds glTF's (u, v) as (u, 1 - v): whole numbers come back exactly.
    return numpy.rint(uv[0::2]).astype(numpy.int32), numpy.rint(1.0 - uv[1::2]).astype(numpy.int32)


def keep_vertex_numbers(mesh):
    """The identity sets become integer corner attributes, and leave the UV maps."""
    block = gmf_block(mesh)
    if block is None or "ids" not in block:
        return False
    first = int(block["ids"])
    if len(mesh.uv_layers) < first + 2:
        return False
    # Layers are looked up by name each time: adding one moves the others, and a reference held across
    # that may name another layer.
    names = [mesh.uv_layers[first].name, mesh.uv_layers[first + 1].name]
    count = len(mesh.loops)
    values = corner_values(mesh.uv_layers[names[0]], count) + corner_values(mesh.uv_layers[names[1]], count)
    for name, v in zip(ID_ATTRIBUTES, values):
        if name not in mesh.attributes:
            mesh.attributes.new(name, 'INT', 'CORNER')
        mesh.attributes[name].data.foreach_set("value", v)
    for name in names:
        mesh.uv_layers.remove(mesh.uv_layers[name])
    if len(mesh.uv_layers):
        mesh.uv_layers.active_index = 0
        mesh.uv_layers[0].active_render = True
    return True


def numbers_as_uv_maps(mesh):
    """The reverse of keep_vertex_numbers, for the exporter; returns the undo, or None."""
    if not all(name in mesh.attributes for name in ID_ATTRIBUTES) or len(mesh.uv_layers) > 6:
        return None
    count = len(mesh.loops)
    saved = []
    for name in ID_ATTRIBUTES:
        values = numpy.empty(count, dtype=numpy.int32)
        mesh.attributes[name].data.foreach_get("value", values)
        saved.append(values)
    active = mesh.uv_layers.active_index
    render = next((i for i, l in enumerate(mesh.uv_layers) if l.active_render), None)
    block = gmf_block(mesh)
    old_ids = block.get("ids") if block is not None else None
    first = len(mesh.uv_layers)
    added = []
    for a, b in ((saved[0], saved[1]), (saved[2], saved[3])):
        name = mesh.uv_layers.new(name="gmf ids %d" % len(added), do_init=False).name
        uv = numpy.empty(count * 2, dtype=numpy.float32)
        uv[0::2] = a
        uv[1::2] = 1.0 - b.astype(numpy.float32)
        mesh.uv_layers[name].data.foreach_set("uv", uv)
        added.append(name)
    if block is not None:
        block["ids"] = str(first)  # where they are now, should UV maps have been added or removed
    # The exporter writes every attribute: the numbers go as the two UV maps only.
    for name in ID_ATTRIBUTES:
        mesh.attributes.remove(mesh.attributes[name])

    def undo():
        for name in added:
            layer = mesh.uv_layers.get(name)
            if layer is not None:
                mesh.uv_layers.remove(layer)
        for name, values in zip(ID_ATTRIBUTES, saved):
            mesh.attributes.new(name, 'INT', 'CORNER')
            mesh.attributes[name].data.foreach_set("value", values)
        if block is not None and old_ids is not None:
            block["ids"] = old_ids
        if len(mesh.uv_layers):
            mesh.uv_layers.active_index = min(active, len(mesh.uv_layers) - 1)
            if render is not None and render < len(mesh.uv_layers):
                mesh.uv_layers[render].active_render = True
    return undo


def before_export(context, selected_only):
    """Prepares what the glTF exporter will write; returns what puts it all back, and warnings."""
    objects = context.selected_objects if selected_only else context.scene.objects
    meshes = {o.data for o in objects if o.type == 'MESH'}
    materials = {m for mesh in meshes for m in mesh.materials if m is not None}
    undo = []
    warnings = ["%s: 7 or 8 UV maps leave no room for its vertex numbers; its lists are made anew" % mesh.name
                for mesh in meshes if all(n in mesh.attributes for n in ID_ATTRIBUTES) and len(mesh.uv_layers) > 6]
    try:
        for m in materials:
            u = bypass_light_map(m)
            if u:
                undo.append(u)
        for mesh in meshes:
            u = numbers_as_uv_maps(mesh)
            if u:
                undo.append(u)
    except Exception:
        for u in reversed(undo):
            u()
        raise

    def restore():
        for u in reversed(undo):
            u()
    return restore, warnings
