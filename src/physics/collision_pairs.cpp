#include "physics/collision_pairs.hpp"

#include <string>

#include "format/records.hpp"

namespace gmf {

namespace {
// A pair line is "{ " first TAB second "  }".
constexpr std::string_view kPairOpen = "{ ";
constexpr std::string_view kPairClose = "  }";
}  // namespace

Bytes compileCollisionPairs(compiler::Context& ctx, std::string_view) {
  auto scope = ctx.doc.enter("*GMID_HAVOK_DIS_COLLISION_PAIRS");
  ctx.doc.readField();  // "{"
  ctx.log.add("Compiled GMID_CollisionPairs");
  Payload p;
  const ValueLine countLine(ctx.doc, ctx.doc.readField());
  appendInteger(p.bytes, countLine.integer(1));
  // The same rounding for the stored count and the lines read, so the chunk holds what it claims.
  const int32_t pairs = countLine.count(1);
  for (int32_t i = 0; i < pairs; ++i) {
    const ValueLine pair(ctx.doc, ctx.doc.readField());
    const std::string_view firstPiece = pair.part(0);
    // Cutting at the first blank drops the opening bracket and keeps later blanks: "{ Box 1" gives
    // "Box 1". A piece without a blank is taken whole.
    const size_t space = firstPiece.find(' ');
    const std::string_view first = space == std::string_view::npos ? firstPiece : firstPiece.substr(space + 1);
    if (!pair.has(1)) pair.fail("expected a TAB between the two names of a pair");
    // The second name runs to the closing "  }", so names with blanks survive.
    std::string_view second = pair.part(1);
    // The closing text alone is long enough, so an empty second name passes. "Box 2  }" has eight
    // characters and loses three below, leaving "Box 2".
    if (second.size() < kPairClose.size() || !second.ends_with(kPairClose)) {
      pair.fail("expected a pair line to end with \"  }\"");
    }
    second.remove_suffix(kPairClose.size());
    appendString(p.bytes, toName(first));
    appendString(p.bytes, toName(second));
  }
  // Consumes the closing line, so the collection's loop resumes on the line after the block.
  ctx.doc.readField();  // "}"
  return p.frameStoringZero(header::HavokDisabledPairs);
}

void decompileCollisionPairs(decompiler::Context& ctx, int level) {
  records::openChunk(ctx, header::HavokDisabledPairs);
  const int32_t count = ctx.in.getInteger();
  DocumentWriter& out = ctx.out;
  out.open(level, "*GMID_HAVOK_DIS_COLLISION_PAIRS");
  out.integer(level + 1, "*COUNT", count);
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view first = ctx.in.getString();
    const std::string_view second = ctx.in.getString();
    out.checkOneLine("*GMID_HAVOK_DIS_COLLISION_PAIRS", first);
    out.checkOneLine("*GMID_HAVOK_DIS_COLLISION_PAIRS", second);
    out.begin(level + 1).put(kPairOpen).put(first).tab().put(second).put(kPairClose).end();
  }
  out.close(level);
}

}  // namespace gmf
