#include "core/chunk_path.hpp"

#include <algorithm>

#include "core/decompiler.hpp"

namespace gmf {

namespace {

constexpr size_t kFileHeaderSize = 7;  // "GMI" and the format version

// The deepest block whose "{" line lies within the first `cut` bytes and whose "}" line does not.
int openBlockAt(const Outline& o, size_t cut) {
  int deepest = -1;
  for (size_t i = 0; i < o.blocks.size() && o.blocks[i].begin < cut; ++i) {
    if (o.blocks[i].body <= cut && cut <= o.blocks[i].close) deepest = static_cast<int>(i);
  }
  return deepest;
}

}  // namespace

ChunkLocator::ChunkLocator(std::string_view binary, const Kinds& kinds)
    : ChunkLocator(binary, kinds, [&] {
        NullLog quiet;
        return decompileBinary(binary, quiet, kinds).document;
      }()) {}

ChunkLocator::ChunkLocator(std::string_view binary, const Kinds& kinds, std::string document)
    : binary_(binary), kinds_(kinds), document_(std::move(document)), outline_(outlineOf(document_)) {}

std::string ChunkLocator::pathAt(size_t offset) const {
  if (offset >= binary_.size()) return "end of file";
  if (offset < kFileHeaderSize) return "file header";
  // Every read before `offset` succeeds on the cut file and the first read that needs the byte
  // fails, so the cut document is what was written before that byte was read.
  NullLog quiet;
  const std::string cut = decompileBinary(binary_.substr(0, offset), quiet, kinds_).document;
  if (document_.compare(0, cut.size(), cut) != 0) {
    // Not a prefix: the reader saw the cut end and went another way; the cut document still shows
    // which blocks were open.
    const Outline partial = outlineOf(cut);
    const int block = openBlockAt(partial, cut.size());
    return block < 0 ? std::string("top level") : partial.pathOf(block);
  }
  const size_t c = cut.size();
  int block = openBlockAt(outline_, c);
  // A reader that reads its fields before writing its keyword line: the byte belongs to the block
  // written next.
  const bool atLineStart = c == 0 || document_[c - 1] == '\n';
  if (atLineStart) {
    for (size_t i = block < 0 ? 0 : static_cast<size_t>(block) + 1;
         i < outline_.blocks.size() && outline_.blocks[i].begin <= c; ++i) {
      if (outline_.blocks[i].begin == c) {
        block = static_cast<int>(i);
        break;
      }
    }
  }
  if (block >= 0) return outline_.pathOf(block);
  if (atLineStart) {
    const auto line = std::lower_bound(outline_.lines.begin(), outline_.lines.end(), c,
                                       [](const OutlineLine& l, size_t at) { return l.begin < at; });
    if (line != outline_.lines.end() && line->begin == c) return std::string(line->tag);
  }
  return "top level";
}

}  // namespace gmf
