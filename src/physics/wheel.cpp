#include "physics/wheel.hpp"

#include <string>
#include <vector>

#include "core/real_text.hpp"
#include "physics/constraint_head.hpp"
#include "physics/fields.hpp"

namespace gmf {
namespace {

struct RealRow {
  std::string_view tag;  // with the blank that ends it
  size_t count;
};
constexpr RealRow kRows[] = {{"*POINT ", 3}, {"*AXIS1 ", 3}, {"*AXIS2 ", 3}, {"*PARAMETERS ", 5}};

void compileRow(DocumentReader& doc, const RealRow& row, Bytes& out) {
  const Field f = physics::readTrimmedField(doc);
  const std::string expected = "expected " + std::to_string(row.count) + " values separated by TABs after " +
                               std::string(physics::trimBlanks(row.tag));
  const size_t cut = f.text.find_first_of(" \t");
  if (cut == std::string_view::npos) doc.fail(f.line, expected);
  std::string_view rest = physics::trimBlanks(f.text.substr(cut + 1));
  for (size_t i = 0; i < row.count; ++i) {
    const size_t tab = rest.find('\t');
    const bool last = i + 1 == row.count;
    if (last != (tab == std::string_view::npos)) doc.fail(f.line, expected);
    const std::string_view piece = physics::trimBlanks(rest.substr(0, tab));
    if (piece.empty()) doc.fail(f.line, expected);
    appendFloat(out, parseReal(piece));
    if (!last) rest.remove_prefix(tab + 1);
  }
}

}  // namespace

Bytes compiler::read_ObjectGMIDHavokWheel(Context& frF, std::string_view solverName) {
  DocumentReader& doc = frF.doc;
  Payload p = physics::compileConstraintHead(frF, solverName);
  for (const RealRow& row : kRows) compileRow(doc, row, p.bytes);
  physics::readTrimmedField(doc);  // "}"
  return p.frameWithLength(kWheelHeader, 0);
}

void decompiler::read_ObjectHavokWheel(Context& frF, int preTabNum, std::string_view solverName) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int level = preTabNum + 1;
  physics::decompileConstraintHead(frF, preTabNum, solverName, kWheelKeyword);
  for (const RealRow& row : kRows) {
    std::vector<float> values(row.count);  // read whole before the line is begun
    for (float& v : values) v = in.getFloat();
    out.begin(level).put(row.tag);
    for (size_t i = 0; i < row.count; ++i) {
      if (i > 0) out.tab();
      out.putReal(values[i]);
    }
    out.end();
  }
  out.close(preTabNum);
}

}  // namespace gmf
