/*
 * Holds the point-to-point constraint to one text block and its 122 bytes, both alone and as an
 * item of a constraint solver's list. The adapters pass a fixed solver name, which shows up in the
 * log lines as "CSolver01.PP". Variants of the block come from replaced(), and the damaged
 * binaries are prefixes of the same bytes.
 */
#include "physics/point_to_point.hpp"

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
  return compilePointToPoint(ctx, "CSolver01");
}
void decompileInSolver(decompiler::Context& ctx, int level) {
  decompilePointToPoint(ctx, level, "CSolver01");
}

// The block after its keyword line, with the game's "*POINT 1" line; the last value is -0.
constexpr std::string_view kBlock =
    "{\n"
    "\t*NODE_NAME\tPP\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tPP\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 0\t0\t0\n"
    "\t}\n"
    "\t*BODY1\ta\n"
    "\t*BODY2\tb\n"
    "\t*POINT 1\n"
    "\t(  1\t2\t3 )\n"
    "\t(  -0.5\t0.25\t-0 )\n"
    "}\n";

// Length 0; the two bodies' names, then six reals and nothing for the "*POINT 1" line.
constexpr std::string_view kBytes =
    "35 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00"
    "50 50 00 11 00 00 00 02 00 00 00 37 00 00 00 03"
    "00 00 00 50 50 00 00 00 80 3F 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00"
    "00 00 00 00 00 00 02 00 00 00 61 00 02 00 00 00"
    "62 00 00 00 80 3F 00 00 00 40 00 00 40 40 00 00"
    "00 BF 00 00 80 3E 00 00 00 80";

// Swaps the first match only, in LF text, so callers apply crlf() afterwards. A from that does not
// occur makes replace throw out_of_range.
std::string replaced(std::string_view from, std::string_view to) {
  std::string s(kBlock);
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(PointToPoint, CompilesToTheGameLayoutAndBack) {
  test::expectBothWays({compileInSolver, decompileInSolver}, "*GMID_HAVOK_POINTTOPOINT\n" + std::string(kBlock),
                       hex(kBytes), "Compiled ConstraintSolver CSolver01.PP",
                       "Decompiled GMID_ConstraintSolver CSolver01.PP");
}

TEST(PointToPoint, ReadsTheGameDocumentsPointLines) {
  // The game's export: six decimals, and a tiny negative value printed as -0.000000.
  const std::string block = replaced("\t(  -0.5\t0.25\t-0 )\n", "\t(  -0.500000\t0.250000\t-0.000000 )\n");
  // The sign of the zero has to survive the parse: -0.000000 must give 00 00 00 80, the last four
  // bytes of kBytes, where a plain zero would give 00 00 00 00.
  EXPECT_EQ(toHex(compileWith(compileInSolver, crlf(block))), toHex(hex(kBytes)));
}

TEST(PointToPoint, MalformedPointLinesNameTheirLine) {
  const std::string_view bad[] = {"(  1\t2 )", "(  1\t2\t3\t4 )", "1\t2\t3", "(  1\t2\t3"};
  for (std::string_view line : bad) {
    const auto failure = compileFailure(compileInSolver, crlf(replaced("(  1\t2\t3 )", line)));
    ASSERT_TRUE(failure) << line;
    EXPECT_EQ(failure->line, 14u) << line << ": " << failure->message;
  }
}

TEST(PointToPoint, IsAKindOfTheConstraintList) {
  const std::string solver = test::havok::solverWith("*GMID_HAVOK_POINTTOPOINT", kBlock);
  LineLog log;
  // The solver's own keyword line is dropped, because its compile function starts at the brace.
  const Bytes bytes = compileWith(compileConstraintSolver, crlf(solver.substr(solver.find('{'))), &log);
  // The constraint's record must sit inside the solver's bytes unchanged, with the same header and
  // stored length 0 as when compiled alone.
  EXPECT_NE(bytes.find(hex(kBytes)), Bytes::npos);
  EXPECT_EQ(log.lines.back(), "Compiled ConstraintSolver CSolver01.PP");
  EXPECT_EQ(decompileWith(decompileConstraintSolver, bytes), crlf(solver));
}

TEST(PointToPoint, EveryTruncationStopsTheDecompile) {
  const Bytes bytes = hex(kBytes);
  // Stops one short of the full size, since the whole record is valid. n = 0 covers empty input,
  // and the other lengths cut through headers, names and reals alike.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decompileWith(decompileInSolver, bytes.substr(0, n)), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
