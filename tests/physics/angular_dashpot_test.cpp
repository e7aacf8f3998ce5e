#include "physics/angular_dashpot.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::compileFailure;
using test::compileWith;
using test::crlf;
using test::decompileWith;
using test::hex;
using test::toHex;

// The block after its keyword line; the second body's name is empty.
constexpr std::string_view kBlock =
    "{\n"
    "\t*NODE_NAME\tDash\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tDash\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 1\t2\t3\n"
    "\t}\n"
    "\t*BODY1\ta\n"
    "\t*BODY2\t\n"
    "\t*STRENGTH\t1000\n"
    "\t*DAMPING\t0.5\n"
    "\t*ALLOW_INTERPENETRATIONS\t1\n"
    "\t*QUATERNION\n"
    "\t(  0\t0\t0\t1 )\n"
    "}\n";

// Length 0; after the damping (00 00 00 3F) one byte 01, then the quaternion's four reals.
constexpr std::string_view kBytes =
    "31 00 00 00 02 00 00 00 00 00 00 00 05 00 00 00"
    "44 61 73 68 00 11 00 00 00 02 00 00 00 39 00 00"
    "00 05 00 00 00 44 61 73 68 00 00 00 80 3F 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00"
    "80 3F 00 00 00 40 00 00 40 40 02 00 00 00 61 00"
    "00 00 00 00 00 00 7A 44 00 00 00 3F 01 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 80 3F";

std::string replaced(std::string_view from, std::string_view to) {
  std::string s(kBlock);
  // If from does not occur, find returns npos and replace throws std::out_of_range, so a stale
  // pattern cannot pass as an unchanged block. Only the first occurrence is replaced.
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(AngularDashpot, CompilesToTheGameLayoutAndBack) {
  test::expectBothWays({compileAngularDashpot, decompileAngularDashpot},
                       "*GMID_HAVOK_ANGULAR_DASHPOT\n" + std::string(kBlock), hex(kBytes),
                       "Compiled GMID_AngularDashpot Dash", "Decompiled GMID_AngularDashpot Dash");
}

TEST(AngularDashpot, ReadsTheGameDocumentsQuaternionLine) {
  const std::string block = replaced("\t(  0\t0\t0\t1 )\n", "\t(  0.000000\t0.000000\t0.000000\t1.000000 )\n");
  EXPECT_EQ(toHex(compileWith(compileAngularDashpot, crlf(block))), toHex(hex(kBytes)));
}

TEST(AngularDashpot, MalformedLinesNameTheirLine) {
  struct Case {
    std::string_view from, to;
    size_t line;
  };
  // Lines count from the opening brace, which puts *DAMPING at 14 and the quaternion's values at
  // 17. The value 256 is one more than the flag's single byte can hold.
  const Case cases[] = {
      {"(  0\t0\t0\t1 )", "0\t0\t0\t1", 17},          // no brackets
      {"(  0\t0\t0\t1 )", "(  0\t0\t1 )", 17},        // three values
      {"(  0\t0\t0\t1 )", "(  0\t0\t0\t1\t5 )", 17},  // five: the fifth would be lost
      {"(  0\t0\t0\t1 )", "(  0\t\t0\t1 )", 17},      // an empty value
      {"(  0\t0\t0\t1 )", "(  0 0 0 1 )", 17},        // blanks instead of TABs
      {"*ALLOW_INTERPENETRATIONS\t1", "*ALLOW_INTERPENETRATIONS\t256", 15},
      {"*DAMPING\t0.5", "*DAMPING 0.5", 14},
  };
  for (const Case& c : cases) {
    const auto failure = compileFailure(compileAngularDashpot, crlf(replaced(c.from, c.to)));
    ASSERT_TRUE(failure) << c.to;
    EXPECT_EQ(failure->line, c.line) << c.to << ": " << failure->message;
  }
}

TEST(AngularDashpot, EveryTruncationStopsTheDecompile) {
  const Bytes bytes = hex(kBytes);
  // Runs from no input at all to 124 of the 125 bytes, where only the last byte of the
  // quaternion's final real is missing.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decompileWith(decompileAngularDashpot, bytes.substr(0, n)), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
