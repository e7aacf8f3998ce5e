#include "physics/hinge.hpp"

#include <gtest/gtest.h>

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {

// The constraint list hands the block over after its keyword line, with the solver's name.
Bytes compileHinge(compiler::Context& frF, std::string_view) {
  return compiler::read_ObjectGMIDHavokConstraintItem(frF, "CSolver01");
}
void decompileHinge(decompiler::Context& frF, int level) {
  decompiler::read_ObjectHavokHinge(frF, level, "CSolver01");
}

std::string afterKeyword(std::string_view text) { return std::string(text.substr(text.find('\n') + 1)); }

// Replaces from the first match of start to the end of that line, so the leading TAB stays and
// later lines keep their numbers. The edit is made on LF text and CR LF goes in last. start must
// occur in the fixture, or replace throws out_of_range.
std::string withLine(std::string_view start, std::string_view line) {
  std::string text = afterKeyword(havok::hingeText());
  const size_t at = text.find(start);
  text.replace(at, text.find('\n', at) - at, line);
  return crlf(text);
}

TEST(HavokHinge, CompilesAndDecompilesTheFixture) {
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileHinge, crlf(afterKeyword(havok::hingeText())), &log)),
            toHex(hex(havok::hingeHex())));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled ConstraintSolver CSolver01.hinge"}));
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileHinge, hex(havok::hingeHex()), 2, &log),
            crlf(havok::indent(havok::hingeText(), 2)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompiled GMID_ConstraintSolver CSolver01.hinge"}));
}

TEST(HavokHinge, ValuesAreTakenByColumn) {
  // The point's values start at the blank that ends "*POINT": a TAB typed in its place makes an
  // empty first piece, which is no number, rather than a shift of the values along.
  const size_t point = hex(havok::hingeHex()).size() - 37;
  // The point starts 37 bytes from the end: 12 for itself, 12 for the axis, 1 for the limited
  // byte, 4 for the friction and 8 for the two limits. Extra blanks before the first value and a
  // fourth column leave the stored bytes unchanged.
  const struct {
    std::string_view line;
    std::string_view stored;
  } cases[] = {
      {"*POINT 0.5\t-1\t2", "00 00 00 3F 00 00 80 BF 00 00 00 40"},
      {"*POINT    0.5\t-1\t2\t9", "00 00 00 3F 00 00 80 BF 00 00 00 40"},
  };
  for (const auto& c : cases) {
    const Bytes bytes = compileWith(compileHinge, withLine("*POINT", c.line));
    EXPECT_EQ(toHex(bytes.substr(point, 12)), c.stored) << c.line;
  }
  for (std::string_view line : {"*POINT\t0.5\t-1\t2", "*POINT 0.5\t\t2"}) {
    const auto failure = compileFailure(compileHinge, withLine("*POINT", line));
    ASSERT_TRUE(failure) << line;
    // Nothing follows "not " because the rejected piece is empty.
    EXPECT_EQ(failure->message, "expected a real number, not ") << line;
  }
  const Bytes trimmed = compileWith(compileHinge, withLine("*FRICTION", "*FRICTION 0.25   "));
  EXPECT_EQ(toHex(trimmed), toHex(hex(havok::hingeHex())));
}

TEST(HavokHinge, MalformedLinesStopTheCompile) {
  const struct {
    std::string_view start, line;
    size_t lineNumber;
    std::string_view message;
  } cases[] = {
      {"*POINT", "*POINT 0.5\t-1", 13, "expected 3 values separated by TABs after *POINT"},
      {"*ANGLE_LIMITS", "*ANGLE_LIMITS -1.5", 17, "expected 2 values separated by TABs after *ANGLE_LIMITS"},
      {"*SPIN_AXIS", "*SPIN", 14, "expected *SPIN_AXIS and its values"},
      {"*FRICTION", "*FRICTION\t0.25", 16, "expected a blank and a value after *FRICTION"},
      {"*IS_LIMITED", "*IS_LIMITED 256", 15, "byte value 256 out of range (0 to 255) after *IS_LIMITED"},
      {"*BODY1", "*BODY1", 11, "expected a TAB and a value after *BODY1"},
  };
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileHinge, withLine(c.start, c.line));
    ASSERT_TRUE(failure) << c.line;
    EXPECT_EQ(failure->line, c.lineNumber) << c.line;
    EXPECT_EQ(failure->message, c.message) << c.line;
  }
}

}  // namespace
}  // namespace gmf::test
