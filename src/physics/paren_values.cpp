#include "physics/paren_values.hpp"

#include <string>
#include <vector>

#include "core/real_text.hpp"
#include "physics/fields.hpp"

namespace gmf::physics {
void compileParenValues(compiler::Context& frF, size_t count, Bytes& out) {
  const Field f = frF.doc.readField();
  const std::string_view text = trimBlanks(f.text);
  const std::string expected = "expected ( and " + std::to_string(count) + " values separated by TABs and )";
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') frF.doc.fail(f.line, expected);
  std::string_view rest = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t tab = rest.find('\t');
    const bool last = i + 1 == count;
    // The last value runs to the bracket; any other ends at a TAB.
    if (last != (tab == std::string_view::npos)) frF.doc.fail(f.line, expected);
    const std::string_view piece = trimBlanks(rest.substr(0, tab));
    if (piece.empty()) frF.doc.fail(f.line, expected);
    appendFloat(out, parseReal(piece));
    if (!last) rest.remove_prefix(tab + 1);
  }
}

void decompileParenValues(decompiler::Context& frF, int tabs, size_t count) {
  DocumentWriter& out = frF.out;
  // All values are read before the line is begun, so a short file leaves no half line behind.
  std::vector<float> values(count);
  for (float& v : values) v = frF.in.getFloat();
  out.begin(tabs).put("(  ");
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.tab();
    out.putReal(values[i]);
  }
  out.put(" )").end();
}

}  // namespace gmf::physics
