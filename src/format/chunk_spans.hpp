// Where each byte of a binary file belongs: the spans of the blocks the decompile wrote, recorded as it
// read, each with the byte range it read for the block and the block's path in the document
// ("*OBJECT_LIST > *GEOMOBJECT \"Box01\" > *MESH > *MESH_NORMALS"). The recorder also holds every
// chunk's stored length against the two length rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <deque>
#include <functional>

#include "format/dispatch.hpp"
#include "format/outcome.hpp"
#include "format/outline.hpp"

namespace gmf {

struct ChunkSpan {
  size_t begin = 0;  // the first byte read for the block (a reader may read fields before its keyword line)
  size_t end = 0;    // one past the last
  int parent = -1;   // index of the enclosing span, -1 at the top
  std::string keyword;
  std::string name;  // the value of the block's first direct *..._NAME line, or empty

  // "*GEOMOBJECT \"Box01\"", or the keyword alone.
  std::string label() const;
  friend bool operator==(const ChunkSpan&, const ChunkSpan&) = default;
};

class ChunkMap {
 public:
  // In the order the blocks were opened, so that begins never decrease.
  std::vector<ChunkSpan> spans;
  size_t fileSize = 0;

  // "file header" for the magic and the version, "end of file" at or past the end, the tag of a
  // top-level line such as "*MODEL_TYPE", "top level" between chunks.
  std::string pathAt(size_t offset) const;
  std::string pathOf(int span) const;
  // The innermost span holding offset, or -1.
  int spanAt(size_t offset) const;
};

// The lengths a file stores, held against the two rules.
struct LengthCheck {
  size_t chunks = 0;      // chunks with a length field whose extent is known
  size_t notGame = 0;     // of these, how many differ from the game's rule
  size_t notPayload = 0;  // and from the payload rule
  size_t firstNotGame = 0, firstNotPayload = 0;  // offset of the first such length field
  int firstNotGameSpan = -1, firstNotPayloadSpan = -1;
  // A chunk whose header is not its kind's, which the compile writes as its kind's.
  std::vector<std::pair<size_t, int>> strayHeaders;  // offset, span

  // The rule every chunk follows (the game's when both do), or none.
  bool follows(LengthRule rule) const { return (rule == LengthRule::Game ? notGame : notPayload) == 0; }
};

// Fed by the document writer as the decompile writes; `in` is the decompile's reader.
class ChunkRecorder {
 public:
  explicit ChunkRecorder(const BinaryReader& in) : in_(in) { map_.fileSize = in.size(); }
  // A recorder for a part of what `outer` records, read by `in` from its position inside the block
  // open in outer now, as if outer went on recording: its span 0 stands for that block.
  ChunkRecorder(const BinaryReader& in, const ChunkRecorder& outer);

  // Whether part, made for the block open here now, can be taken on: here nothing is pending
  // between blocks and the last block event was at `from`, where part began; part closed every
  // block it opened and left nothing pending.
  bool canTakeOn(const ChunkRecorder& part, size_t from) const;
  // Takes on what part recorded as if recorded here; returns how part's span numbers map to these.
  std::function<int(int)> takeOn(ChunkRecorder& part);

  // A block opens; `begin` is where the reader stood when the line before it ended.
  // Levels pair each "}" with its keyword: a reader may write the "{" of a block whose keyword is a
  // value line (a mapping channel's number) as a line of its own, and close it as a block.
  // `ownLines` is false for a block written aside: the lines written aside before it are not its.
  void opened(std::string_view keyword, int level, size_t begin, bool ownLines = true);
  void closed(int level);
  // A value line with its tag: names the open block, or is a top-level span of its own.
  void valueLine(std::string_view tag, std::string_view value, size_t begin);
  // A value line written aside for the block opened next (its name, when it is one).
  void lineOfNextBlock(std::string_view tag, std::string_view value);
  // The innermost open span, -1 at the top.
  int current() const { return open_.empty() ? -1 : open_.back().span; }

  // Keeps the tags and values of the value lines too, for an outline of the model without its text.
  void keepLines() { keepLines_ = true; }
  bool keepsLines() const { return keepLines_; }
  // The blocks and the kept lines as an outline; views into the recorder, which must outlive it.
  Outline outline() const;

  // A decompile stopped at a chunk header it does not know (of headerBytes bytes) at offset.
  void stoppedAt(size_t offset, size_t headerBytes);
  // Closes what a stopped decompile left open at the end of the data, and puts the spans in order.
  void finish();
  // The index after finish() of the span recorded as `span` (notes and length checks keep the latter).
  int placed(int span) const;
  ChunkMap& map() { return map_; }
  const LengthCheck& lengths() const { return lengths_; }

 private:
  struct Open {
    int span;
    int level;
    const LengthForm* form;  // null for a block that is not a chunk
    bool marked = false;         // its form's marker line was written
    int64_t childShortfall = 0;  // what the chunks it holds leave uncounted by the game's rule
    bool unknown = false;        // a chunk it holds has no extent to count by
    size_t readFrom = 0;         // the reader's offset at the block opened or closed before it
  };
  void checkLengths(const Open& o, Open* parentChunk);

  struct KeptLine {
    int span;
    std::string_view tag;
    std::string_view value;
  };
  bool keepLines_ = false;
  std::deque<std::string> texts_;  // what kept lines' views point into (a deque never moves them)
  std::deque<std::deque<std::string>> partTexts_;  // the same, of the parts taken on
  std::vector<KeptLine> lines_;

  const BinaryReader& in_;
  size_t lastEvent_ = 0;  // the reader's offset at the last block opened or closed
  struct AsideLine {
    std::string tag, value;
  };
  std::vector<AsideLine> nextLines_;  // written aside for the block opened next
  ChunkMap map_;
  std::vector<Open> open_;
  std::vector<int> newIndex_;
  LengthCheck lengths_;
};

}  // namespace gmf
