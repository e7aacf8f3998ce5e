// Small hand-made meshes shared by the geometry object, mesh and mesh channel tests.
#pragma once

#include <string>
#include <string_view>

#include "support/test_support.hpp"

namespace gmf::test {

// One triangle at level 0: no parent, shading 1, material reference -1, backface culling on.
inline const std::string kTriangleObject = crlf(
    "*GEOMOBJECT\n"
    "{\n"
    "\t*NODE_NAME\tTri\n"
    "\t*NODE_SHADEVERTS\t1\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tTri\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 10\t-2.5\t0\n"
    "\t}\n"
    "\t*MESH\n"
    "\t{\n"
    "\t\t*TIMEVALUE\t0\n"
    "\t\t*MESH_NUMVERTEX\t3\n"
    "\t\t*MESH_NUMFACES\t1\n"
    "\t\t*MESH_VERTEX_LIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_VERTEX\t0\t0\t0\t0\n"
    "\t\t\t*MESH_VERTEX\t1\t1\t0\t0\n"
    "\t\t\t*MESH_VERTEX\t2\t0\t1\t0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_FACE\t   0\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\n"
    "\t\t}\n"
    "\t\t*MESH_NORMALS\n"
    "\t\t{\n"
    "\t\t\t*MESH_FACENORMAL\t0\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t0\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t1\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t2\t0\t0\t1\n"
    "\t\t}\n"
    "\t\t*BACKFACE_CULL\t1\n"
    "\t\t*MATERIAL_REF\t-1\n"
    "\t}\n"
    "}\n");

// Its binary form: 225 payload bytes, stored as 218 because the mesh's own length is 7 short.
inline const Bytes kTriangleChunk = hex(
    "02 00 00 00 04 00 00 00 DA 00 00 00"  // geometry object, length 225 - 7
    "04 00 00 00 54 72 69 00"              // name "Tri"
    "00 00 00 00"                          // no parent
    "01"                                   // shading
    "11 00 00 00 02 00 00 00 38 00 00 00 04 00 00 00 54 72 69 00"  // node transform "Tri"
    "00 00 80 3F 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3F  00 00 20 41 00 00 20 C0 00 00 00 00"
    "10 00 00 00 04 00 00 00 7D 00 00 00"  // mesh, payload 132, stored 125
    "00 00 00 00 03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF"  // time, nv, nf, ntv, ncv, ref
    "00 00 00 00 00 00 00 00 00 00 00 00  00 00 80 3F 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 80 3F 00 00 00 00"                                      // vertices
    "00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00"                          // face 0 1 2, material 0
    "00 00 00 00"                                                              // no mapping channel
    "00 00 00 00 00 00 00 00 00 00 80 3F  00 00 00 00 00 00 00 00 00 00 80 3F"
    "00 00 00 00 00 00 00 00 00 00 80 3F  00 00 00 00 00 00 00 00 00 00 80 3F"  // normals
    "01 00 00 00");                                                            // backface culling

// The block as the compile reader sees it: after the keyword line the dispatch has read.
inline std::string afterKeyword(std::string_view block) { return std::string(block.substr(block.find('\n') + 1)); }

// block with the first occurrence of from replaced by to (from must occur).
inline std::string edited(std::string block, std::string_view from, std::string_view to) {
  const size_t at = block.find(from);
  if (at == std::string::npos) throw std::invalid_argument("fixture edit not found: " + std::string(from));
  block.replace(at, from.size(), to);
  return block;
}

}  // namespace gmf::test
