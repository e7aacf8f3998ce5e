#include "physics/collision_pairs.hpp"

#include <string>

#include "physics/fields.hpp"

namespace gmf {

namespace {
// A pair line is "{ " first TAB second "  }".
constexpr std::string_view kPairOpen = "{ ";
constexpr std::string_view kPairClose = "  }";
}  // namespace

Bytes compiler::read_ObjectGMIDHavokCollisionPairs(Context& frF, std::string_view) {
  auto scope = frF.doc.enter("*GMID_HAVOK_DIS_COLLISION_PAIRS");
  frF.doc.readField();  // "{"
  frF.log.add("Compiled GMID_CollisionPairs");
  Payload p;
  const ValueLine countLine(frF.doc, frF.doc.readField());
  appendInteger(p.bytes, countLine.integer(1));
  // The same rounding for the stored count and the lines read, so the chunk holds what it claims.
  const int32_t pairs = countLine.count(1);
  for (int32_t i = 0; i < pairs; ++i) {
    const ValueLine pair(frF.doc, frF.doc.readField());
    const std::string_view firstPiece = pair.part(0);
    const size_t space = firstPiece.find(' ');
    const std::string_view first = space == std::string_view::npos ? firstPiece : firstPiece.substr(space + 1);
    if (!pair.has(1)) pair.fail("expected a TAB between the two names of a pair");
    // The second name runs to the closing "  }", so names with blanks survive.
    std::string_view second = pair.part(1);
    if (second.size() < kPairClose.size() || !second.ends_with(kPairClose)) {
      pair.fail("expected a pair line to end with \"  }\"");
    }
    second.remove_suffix(kPairClose.size());
    appendString(p.bytes, toName(first));
    appendString(p.bytes, toName(second));
  }
  frF.doc.readField();  // "}"
  return p.frameWithLength(header::HavokDisabledPairs, 0);
}

void decompiler::read_ObjectHavokRBCollisionPairs(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const int32_t count = frF.in.getInteger();
  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GMID_HAVOK_DIS_COLLISION_PAIRS");
  out.integer(preTabNum + 1, "*COUNT", count);
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view first = frF.in.getString();
    const std::string_view second = frF.in.getString();
    out.checkOneLine("*GMID_HAVOK_DIS_COLLISION_PAIRS", first);
    out.checkOneLine("*GMID_HAVOK_DIS_COLLISION_PAIRS", second);
    out.begin(preTabNum + 1).put(kPairOpen).put(first).tab().put(second).put(kPairClose).end();
  }
  out.close(preTabNum);
}

}  // namespace gmf
