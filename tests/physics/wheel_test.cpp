#include "physics/wheel.hpp"

#include <gtest/gtest.h>

#include "physics/constraint_solver.hpp"
#include "havok_fixtures.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::compileFailure;
using test::compileWith;
using test::crlf;
using test::decompileWith;
using test::hex;
using test::toHex;

// The list hands its constraints the solver's name; these stand in for the list.
Bytes compileInSolver(compiler::Context& ctx, std::string_view) {
  return compileWheel(ctx, "CSolver01");
}
void decompileInSolver(decompiler::Context& ctx, int level) { decompileWheel(ctx, level, "CSolver01"); }

// The block after its keyword line, with the game's axes and five values that are not zero.
constexpr std::string_view kBlock =
    "{\n"
    "\t*NODE_NAME\tW\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tW\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 0\t0\t0\n"
    "\t}\n"
    "\t*BODY1\tcar\n"
    "\t*BODY2\thub\n"
    "\t*POINT 0.5\t0.25\t-1\n"
    "\t*AXIS1 0\t0\t1\n"
    "\t*AXIS2 0\t1\t0\n"
    "\t*PARAMETERS 1\t2\t3\t4\t5\n"
    "}\n";

// Length 0; fourteen reals after the two bodies' names.
constexpr std::string_view kBytes =
    "2E 00 00 00 02 00 00 00 00 00 00 00 02 00 00 00"
    "57 00 11 00 00 00 02 00 00 00 36 00 00 00 02 00"
    "00 00 57 00 00 00 80 3F 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00"
    "00 00 00 00 04 00 00 00 63 61 72 00 04 00 00 00"
    "68 75 62 00 00 00 00 3F 00 00 80 3E 00 00 80 BF"
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 80 3F 00 00 00 00 00 00 80 3F 00 00 00 40"
    "00 00 40 40 00 00 80 40 00 00 A0 40";

std::string replaced(std::string_view from, std::string_view to) {
  std::string s(kBlock);
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(Wheel, CompilesToTheGameLayoutAndBack) {
  test::expectBothWays({compileInSolver, decompileInSolver}, "*GMID_HAVOK_WHEEL_CONSTRAINT\n" + std::string(kBlock),
                       hex(kBytes), "Compiled ConstraintSolver CSolver01.W",
                       "Decompiled GMID_ConstraintSolver CSolver01.W");
}

TEST(Wheel, AnyBitPatternComesBack) {
  // Words that are no ordinary reals (an integer 1, a NaN with a payload, -0) survive the text.
  Bytes bytes = hex(kBytes);
  bytes.replace(0x8C, 12, hex("01 00 00 00 01 00 C0 7F 00 00 00 80"));
  const std::string text = decompileWith(decompileInSolver, bytes);
  DocumentReader doc(text);
  doc.readField();  // the keyword line, which the list reads
  LineLog log;
  std::vector<std::string> skipped;
  compiler::Context ctx{doc, log, standardKinds(), skipped};
  EXPECT_EQ(toHex(compileInSolver(ctx, "")), toHex(bytes));
}

TEST(Wheel, ValueLinesNeedAllTheirValues) {
  struct Case {
    std::string_view from, to;
    size_t line;
  };
  const Case cases[] = {
      {"*POINT 0.5\t0.25\t-1", "*POINT 0.5\t0.25", 13},
      {"*AXIS1 0\t0\t1", "*AXIS1 0\t0\t1\t7", 14},
      {"*AXIS2 0\t1\t0", "*AXIS2", 15},
      {"*PARAMETERS 1\t2\t3\t4\t5", "*PARAMETERS 1\t2\t\t4\t5", 16},
  };
  for (const Case& c : cases) {
    const auto failure = compileFailure(compileInSolver, crlf(replaced(c.from, c.to)));
    ASSERT_TRUE(failure) << c.to;
    EXPECT_EQ(failure->line, c.line) << c.to << ": " << failure->message;
  }
  // A TAB typed instead of the blank after the tag reads the same.
  EXPECT_EQ(toHex(compileWith(compileInSolver, crlf(replaced("*AXIS1 0", "*AXIS1\t0")))), toHex(hex(kBytes)));
}

TEST(Wheel, IsAKindOfTheConstraintList) {
  const std::string solver = test::havok::solverWith("*GMID_HAVOK_WHEEL_CONSTRAINT", kBlock);
  LineLog log;
  const Bytes bytes = compileWith(compileConstraintSolver, crlf(solver.substr(solver.find('{'))), &log);
  EXPECT_NE(bytes.find(hex(kBytes)), Bytes::npos);
  EXPECT_EQ(log.lines.back(), "Compiled ConstraintSolver CSolver01.W");
  EXPECT_EQ(decompileWith(decompileConstraintSolver, bytes), crlf(solver));
}

TEST(Wheel, EveryTruncationStopsTheDecompile) {
  const Bytes bytes = hex(kBytes);
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decompileWith(decompileInSolver, bytes.substr(0, n)), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
