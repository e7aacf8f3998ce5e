// The mesh's item lists and its optional sections: texture lists, mapping channels, colour lists and
// normals. The mesh module frames them; this one reads and writes their items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "format/dispatch.hpp"

namespace gmf::compiler {

enum class ListKind {
  Reals,    // three reals from parts 2 to 4 (vertices, texture and colour vertices)
  Face,     // corners after "A:", "B:", "C:" and the material id after "*MESH_MTLID"
  Indices,  // three integers from parts 2 to 4 (texture and colour faces)
  Normals,  // per face a face normal and its three corners' normals, three reals each
};

// What one list must hold, for the checks of its items.
struct ListSpec {
  std::string_view list;       // "*MESH_VERTEX_LIST"
  std::string_view item;       // "*MESH_VERTEX": each item line's tag, with its place as its number
  std::string_view otherItem;  // the game's exporter's name for the item, where it has another
  std::string_view countTag;   // the line that gives the count ("*MESH_NUMVERTEX"), and its line
  size_t countLine = 0;
  int64_t count = 0;
  // Face and Indices: what the values index, and how many of them there are.
  std::string_view indexes;
  int64_t indexLimit = 0;
  // Normals: where the face list stands in out, whose corners the corner normals carry as numbers;
  // npos when there is none to compare with.
  size_t faceListAt = static_cast<size_t>(-1);
};

// One brace-enclosed list (its keyword line just read), appended to out without header or count:
// exactly spec.count items, numbered by their places, their indices in range.
void compileMeshList(Context& ctx, const ListSpec& spec, ListKind kind, Bytes& out);

// The lines of a block read by their tags, in any order: each at most once (unless it repeats), an
// unknown tag refused, and the required ones there when the block closes.
class TagLines {
 public:
  struct Row {
    std::string_view tag;
    std::string_view other = {};  // another spelling an exporter writes
    bool required = true;
    bool repeats = false;
  };
  TagLines(std::span<const Row> rows, std::string_view block) : rows_(rows), block_(block) {
    if (rows.size() > lines_.size()) throw std::logic_error("TagLines holds at most 24 rows");
  }
  // The row of line's tag, noting its line; refuses a tag of no row and a second line of one.
  size_t take(const ValueLine& line);
  // The line a row was given at, or 0.
  size_t lineOf(size_t row) const { return lines_[row]; }
  // At the block's closing line: a required row without a line is an error naming owner's block.
  void checkComplete(const DocumentReader& doc, size_t closingLine, const std::string& owner) const;

 private:
  std::span<const Row> rows_;
  std::string_view block_;
  std::array<size_t, 24> lines_{};
};

// One "*MESH_MAPPINGCHANNEL" block (keywordLine is its first line): the channel number, the channel's
// counts and lists, appended to out. faceCount is the mesh's: the decompile reads that many texture
// faces per channel, so a channel with another count is malformed.
void compileMappingChannel(Context& ctx, const ValueLine& keywordLine, int32_t faceCount,
                         std::string_view objectName, Bytes& out);

}  // namespace gmf::compiler

namespace gmf::decompiler {

// Lines "TAG TAB i TAB x TAB y TAB z", three reals each read from the data.
void writeRealItems(Context& ctx, int tabs, std::string_view tag, int32_t count);
// Lines "TAG TAB i TAB a TAB b TAB c", three integers each read from the data.
void writeIndexItems(Context& ctx, int tabs, std::string_view tag, int32_t count);

struct MeshShape {
  int32_t faces = 0;
  int32_t textureVertices = 0;
  int32_t colourVertices = 0;
  size_t faceList = 0;  // offset of the face list in the data, where the normals find their corners
};

// The sections after the face list, in the binary's order, for a mesh at level level.
void decompileMeshChannels(Context& ctx, int level, const MeshShape& shape);

}  // namespace gmf::decompiler
