#include "physics/hinge.hpp"

#include <gtest/gtest.h>

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {

// The constraint list hands the block over after its keyword line, with the solver's name.
Bytes compileInSolver(compiler::Context& ctx, std::string_view) { return compileHinge(ctx, "CSolver01"); }
void decompileInSolver(decompiler::Context& ctx, int level) { decompileHinge(ctx, level, "CSolver01"); }

std::string withLine(std::string_view start, std::string_view line) {
  std::string text = afterKeyword(havok::hingeText());
  const size_t at = text.find(start);
  text.replace(at, text.find('\n', at) - at, line);
  return crlf(text);
}

TEST(HavokHinge, CompilesAndDecompilesTheFixture) {
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileInSolver, crlf(afterKeyword(havok::hingeText())), &log)),
            toHex(hex(havok::hingeHex())));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled ConstraintSolver CSolver01.hinge"}));
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileInSolver, hex(havok::hingeHex()), 2, &log),
            crlf(havok::indent(havok::hingeText(), 2)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompiled GMID_ConstraintSolver CSolver01.hinge"}));
}

TEST(HavokHinge, ValuesFollowTheTagsBlank) {
  // A TAB typed in place of the blank, or more blanks, still give each value its own field.
  const size_t point = hex(havok::hingeHex()).size() - 37;
  const struct {
    std::string_view line;
    std::string_view stored;
  } cases[] = {
      {"*POINT 0.5\t-1\t2", "00 00 00 3F 00 00 80 BF 00 00 00 40"},
      {"*POINT\t0.5\t-1\t2", "00 00 00 3F 00 00 80 BF 00 00 00 40"},
      {"*POINT    0.5\t-1\t2", "00 00 00 3F 00 00 80 BF 00 00 00 40"},
  };
  for (const auto& c : cases) {
    const Bytes bytes = compileWith(compileInSolver, withLine("*POINT", c.line));
    EXPECT_EQ(toHex(bytes.substr(point, 12)), c.stored) << c.line;
  }
  const Bytes trimmed = compileWith(compileInSolver, withLine("*FRICTION", "*FRICTION 0.25   "));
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
      {"*POINT", "*POINT 0.5\t-1\t2\t9", 13, "expected 3 values separated by TABs after *POINT"},
      {"*SPIN_AXIS", "*SPIN", 14, "*SPIN is not a field of *GMID_HAVOK_HINGE_CONSTRAINT (did you mean *SPIN_AXIS?)"},
      {"*FRICTION", "*FRICTION", 16, "expected a blank and a value after *FRICTION"},
      {"*IS_LIMITED", "*IS_LIMITED 256", 15, "value 256 out of range (0 to 255)"},
      {"*BODY1", "*BODY1", 11, "expected a TAB and a value after *BODY1"},
  };
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileInSolver, withLine(c.start, c.line));
    ASSERT_TRUE(failure) << c.line;
    EXPECT_EQ(failure->line, c.lineNumber) << c.line;
    EXPECT_EQ(failure->message, c.message) << c.line;
  }
}

}  // namespace
}  // namespace gmf::test
