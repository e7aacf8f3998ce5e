// The mesh's item lists and its optional sections: texture lists, mapping channels, colour lists and
// normals. The mesh module frames them; this one reads and writes their items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dispatch.hpp"

namespace gmf::compiler {

enum class ListKind {
  Reals,    // three reals from parts 2 to 4 (vertices, texture and colour vertices, normals)
  Face,     // corners after "A:", "B:", "C:" and the material id after "*MESH_MTLID"
  Indices,  // three integers from parts 2 to 4 (texture and colour faces)
};

// One brace-enclosed list of listAmount item lines, appended to out without header or count.
void read_ObjectGEOList(Context& frF, int64_t listAmount, ListKind dataType, Bytes& out);

// One "*MESH_MAPPINGCHANNEL" block (keywordLine is its first line): the channel number, the channel's
// counts and lists, appended to out. faceCount is the mesh's: the decompile reads that many texture
// faces per channel, so a channel with another count is malformed.
void read_MappingChannel(Context& frF, const ValueLine& keywordLine, int32_t faceCount,
                         std::string_view objectName, Bytes& out);

}  // namespace gmf::compiler

namespace gmf::decompiler {

// Lines "TAG TAB i TAB x TAB y TAB z", three reals each read from the data.
void writeRealItems(Context& frF, int tabs, std::string_view tag, int32_t count);
// Lines "TAG TAB i TAB a TAB b TAB c", three integers each read from the data.
void writeIndexItems(Context& frF, int tabs, std::string_view tag, int32_t count);

struct MeshShape {
  int32_t faces = 0;
  int32_t textureVertices = 0;
  int32_t colourVertices = 0;
  size_t faceList = 0;  // offset of the face list in the data, where the normals find their corners
};

// The sections after the face list, in the binary's order, for a mesh at level preTabNum.
void read_MeshChannels(Context& frF, int preTabNum, const MeshShape& shape);

}  // namespace gmf::decompiler
