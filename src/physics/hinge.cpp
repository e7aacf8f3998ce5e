#include "physics/hinge.hpp"

#include <string>

#include "physics/constraint_head.hpp"
#include "physics/fields.hpp"

namespace gmf {

namespace {

// These lines put one blank, not a TAB, after the tag; their values are taken by column.
constexpr std::string_view kPoint = "*POINT ";
constexpr std::string_view kSpinAxis = "*SPIN_AXIS ";
constexpr std::string_view kIsLimited = "*IS_LIMITED ";
constexpr std::string_view kFriction = "*FRICTION ";
constexpr std::string_view kAngleLimits = "*ANGLE_LIMITS ";

float realPiece(std::string_view piece) { return toReal(physics::trimBlanks(piece)); }

// The reals of a line from the blank that ends its tag on, split at TABs: tag "*POINT " starts
// reading at its 7th character, so a TAB typed instead of the blank makes the first piece empty.
void appendReals(const DocumentReader& doc, const Field& f, std::string_view tag, size_t n, Bytes& out) {
  const size_t from = tag.size() - 1;
  if (f.text.size() < from) doc.fail(f.line, "expected " + std::string(tag) + "and its values");
  const auto pieces = physics::splitAt(f.text.substr(from), '\t');
  if (pieces.size() < n) {
    doc.fail(f.line, "expected " + std::to_string(n) + " values separated by TABs after " + std::string(tag.substr(0, from)));
  }
  for (size_t i = 0; i < n; ++i) appendFloat(out, realPiece(pieces[i]));
}

// The value after the first blank of the line.
std::string_view spacedValue(const DocumentReader& doc, const Field& f, std::string_view tag) {
  const auto pieces = physics::splitAt(f.text, ' ');
  if (pieces.size() < 2) doc.fail(f.line, "expected a blank and a value after " + std::string(tag.substr(0, tag.size() - 1)));
  return pieces[1];
}

}  // namespace

Bytes compiler::read_ObjectGMIDHavokConstraintItem(Context& frF, std::string_view solverName) {
  DocumentReader& doc = frF.doc;
  Payload p = physics::compileConstraintHead(frF, solverName);
  appendReals(doc, physics::readTrimmedField(doc), kPoint, 3, p.bytes);
  appendReals(doc, physics::readTrimmedField(doc), kSpinAxis, 3, p.bytes);
  const Field limited = physics::readTrimmedField(doc);
  p.bytes.push_back(static_cast<char>(physics::byteValue(doc, limited.line, spacedValue(doc, limited, kIsLimited),
                                                         "*IS_LIMITED")));
  const Field friction = physics::readTrimmedField(doc);
  appendFloat(p.bytes, realPiece(spacedValue(doc, friction, kFriction)));
  appendReals(doc, physics::readTrimmedField(doc), kAngleLimits, 2, p.bytes);
  physics::readTrimmedField(doc);  // "}"
  return p.frameWithLength(header::HavokHinge, 0);
}

void decompiler::read_ObjectHavokHinge(Context& frF, int preTabNum, std::string_view solverName) {
  DocumentWriter& out = frF.out;
  const int inner = preTabNum + 1;
  physics::decompileConstraintHead(frF, preTabNum, solverName, "*GMID_HAVOK_HINGE_CONSTRAINT");
  for (std::string_view tag : {kPoint, kSpinAxis}) {
    out.begin(inner).put(tag);
    for (int i = 0; i < 3; ++i) {
      if (i) out.tab();
      out.putReal(frF.in.getFloat());
    }
    out.end();
  }
  out.begin(inner).put(kIsLimited).putInt(static_cast<unsigned char>(frF.in.getBytes(1)[0])).end();
  out.begin(inner).put(kFriction).putReal(frF.in.getFloat()).end();
  const float first = frF.in.getFloat();
  const float second = frF.in.getFloat();
  out.begin(inner).put(kAngleLimits).putReal(first).tab().putReal(second).end();
  out.close(preTabNum);
}

}  // namespace gmf
