#include "nodes/node_tm.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::crlf;
using test::hex;
using test::toHex;

const char* kBox01Text =
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tBox01\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 10\t-2.5\t0\n"
    "\t}\n";

// The length 3A is 58: 4 for the name's size, 6 for Box01 with its closing zero and 48 for twelve
// reals. The 12 header bytes bring it to 70.
const char* kBox01Bytes =
    "11 00 00 00 02 00 00 00 3A 00 00 00 06 00 00 00 42 6F 78 30 31 00"
    "00 00 80 3F 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3F"
    "00 00 20 41 00 00 20 C0 00 00 00 00";

TEST(NodeTM, CompilesAndDecompilesTheSeventyByteRecord) {
  const Bytes bytes = test::compileWith(compileNodeTM, test::afterKeyword(crlf(kBox01Text)));
  EXPECT_EQ(bytes.size(), 70u);
  EXPECT_EQ(toHex(bytes), toHex(hex(kBox01Bytes)));
  EXPECT_EQ(test::decompileWith(decompileNodeTM, bytes, 1), crlf(kBox01Text));
}

TEST(NodeTM, EmptyNamesAndExactReals) {
  const std::string text = crlf(
      "*NODE_TM\n{\n\t*NODE_NAME\t(null)\n\t*TM_ROW0 0.099999994\t1E-05\t-0\n\t*TM_ROW1 0\t0\t0\n"
      "\t*TM_ROW2 0\t0\t0\n\t*TM_ROW3 0\t0\t0\n}\n");
  const Bytes bytes = test::compileWith(compileNodeTM, test::afterKeyword(text));
  EXPECT_EQ(toHex(bytes.substr(12, 4)), "00 00 00 00") << "(null) is the empty name";
  // One step below the float nearest to 0.1, which ends in CD; the text needs its eight digits to
  // keep the two apart.
  EXPECT_EQ(toHex(bytes.substr(16, 4)), "CC CC CC 3D");
  EXPECT_EQ(test::decompileWith(decompileNodeTM, bytes, 0), text);
}

TEST(NodeTM, MalformedRecords) {
  const auto f = test::compileFailure(compileNodeTM,
                                      "{\n\t*NODE_NAME\tA\n\t*TM_ROW0 1\t0\n\t*TM_ROW1 0\t1\t0\n");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->line, 3u);
  EXPECT_EQ(f->message, "expected 3 values separated by TABs after *TM_ROW0 (in *NODE_TM \"A\")");
  const auto end = test::compileFailure(compileNodeTM, "{\n\t*NODE_NAME\tA\n");
  ASSERT_TRUE(end);
  // An unclosed block is reported at its opening brace, not where the text ran out.
  EXPECT_EQ(end->line, 1u);
  EXPECT_EQ(end->message, "the document ends inside *NODE_TM \"A\", which opens here: a \"}\" is missing (in *NODE_TM \"A\")");
}

}  // namespace
}  // namespace gmf
