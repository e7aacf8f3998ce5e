// The block structure of an ASCII document as the decompiler lays it out: keyword line, "{" line,
// content, "}" line. Read loosely (any line end, any indentation), for summaries and chunk paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gmf {

// "*GEOMOBJECT \"Box01\"", or the keyword alone when the name is empty.
std::string blockLabel(std::string_view keyword, std::string_view name);

// The labels of blocks[block] and of the blocks holding it, from the top down, joined by " > ";
// each block has `parent` (-1 at the top) and label().
template <typename Blocks>
std::string pathThrough(const Blocks& blocks, int block) {
  std::vector<int> chain;
  for (int b = block; b >= 0; b = blocks[static_cast<size_t>(b)].parent) chain.push_back(b);
  std::string s;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!s.empty()) s.append(" > ");
    s.append(blocks[static_cast<size_t>(*it)].label());
  }
  return s;
}

struct OutlineBlock {
  std::string_view keyword;  // "*GEOMOBJECT"
  std::string_view name;     // the first value of its first direct "*..._NAME" line, or empty
  int parent = -1;           // index of the enclosing block, -1 at the top
  size_t begin = 0;          // byte offset of the keyword line
  size_t body = 0;           // byte offset just after the "{" line
  size_t close = 0;          // byte offset of the "}" line; the document's size while still open

  // "*GEOMOBJECT \"Box01\"", or the keyword alone when the block has no name.
  std::string label() const;
};

// A value line: its tag (part 0) and its first value (part 1), split at TABs; for the game's own
// documents, which sometimes put a blank after the tag, a blank ends the tag as well.
struct OutlineLine {
  std::string_view tag;
  std::string_view value;
  int block = -1;  // the block the line stands in directly, -1 at the top
  size_t begin = 0;  // byte offset of the line
};

struct Outline {
  std::vector<OutlineBlock> blocks;  // in document order
  std::vector<OutlineLine> lines;    // value lines only, in document order

  // The chain of blocks from the top down to `block`, labels joined by " > ".
  std::string pathOf(int block) const;
};

// Views point into `document`, which must outlive the outline. Stray "}" lines are ignored; blocks
// still open at the end are closed there. Without itemLines, the lines of a mesh's item lists
// (vertices, faces, texture and colour items, normals) are left out: a large model has millions.
Outline outlineOf(std::string_view document, bool itemLines = true);

}  // namespace gmf
