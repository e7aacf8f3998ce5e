/*
 * Tests the rigid body collection in both directions by building matching text and hex from the
 * same parts: a head, lists of n bodies, and collision pair blocks. Round trips cover several
 * arrangements of those parts. Further tests drive the reader contexts directly to see where each
 * direction stops, and the rest feed in bad numbers and broken blocks. The head leaves its brace
 * open, so each text that is meant to be complete must add the closing one.
 */
#include "physics/rb_collection.hpp"

#include <gtest/gtest.h>

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {


// The number of bodies is written twice, before the list's keyword and again inside its block.
// Zero gives a list with a count and no bodies.
std::string listText(int bodies) {
  std::string text = "\t*COUNT\t" + std::to_string(bodies) + "\n\t*GMID_HAVOK_RIGIDBODY_LIST\n\t{\n\t\t*COUNT\t" +
                     std::to_string(bodies) + "\n";
  for (int i = 0; i < bodies; ++i) text += havok::indent(havok::bodyText(), 2);
  return text + "\t}\n";
}
// The binary holds the count once, right after the 12-byte header, although the text states it
// twice.
std::string listHex(int bodies) {
  std::string h = "21 00 00 00 02 00 00 00 00 00 00 00 " + toHex(integerToBytes(bodies));
  for (int i = 0; i < bodies; ++i) h.append(" ").append(havok::bodyHex());
  return h;
}

constexpr std::string_view kHead =
    "*GMID_HAVOK_RBCOLLECTION\n"
    "{\n"
    "\t*NODE_NAME\tRB\n"
    "\t*NUM_DISABLED_PAIRS\t1\n"
    "\t*SOLVER_TYPE\t0\n";
constexpr std::string_view kHeadHex = "1F 00 00 00 04 00 00 00 00 00 00 00  03 00 00 00 52 42 00  01 00 00 00 00 00 00 00";

// The log lines are fixed, so the text passed in must name its collection RB, as kHead does.
void expectBothWays(const std::string& text, const std::string& hexBytes) {
  test::expectBothWays({compileRBCollection, decompileRBCollection}, text, hex(hexBytes),
                       "Compiled GMID_RBCollection RB", "Decompiled GMID_RBCollection RB");
}

TEST(HavokRBCollection, OneListAndItsPairs) {
  expectBothWays(std::string(kHead) + listText(1) + havok::indent(havok::kPairsText, 1) + "}\n",
                 std::string(kHeadHex) + listHex(1) + std::string(havok::kPairsHex));
}

TEST(HavokRBCollection, EveryListAndPairsBlockIsKeptInItsOrder) {
  // Wheels hold two lists; pairs may stand between them.
  expectBothWays(std::string(kHead) + listText(2) + havok::indent(havok::kPairsText, 1) + listText(0) + "}\n",
                 std::string(kHeadHex) + listHex(2) + std::string(havok::kPairsHex) + listHex(0));
  // A head with no list and no pairs is a complete collection too.
  expectBothWays(std::string(kHead) + "}\n", std::string(kHeadHex));
}

// The head stores length 0 and no number of lists or pairs, so the end shows only in the header
// that follows. That header must be left for the next reader: all 8 of its bytes are still there
// afterwards.
TEST(HavokRBCollection, DecompileStopsAtTheFirstChunkNotItsOwn) {
  const Bytes next = hex("1E 00 00 00 02 00 00 00");
  const Bytes bytes = hex(std::string(kHeadHex) + listHex(0)) + next;
  BinaryReader in(bytes);
  DocumentWriter out;
  LineLog log;
  decompiler::Context ctx{in, out, log, standardKinds()};
  decompileRBCollection(ctx, 0);
  EXPECT_EQ(in.remaining(), next.size());
}

// The closing brace ends the collection, and the next field read must be the following keyword
// line. Reading one line too many would lose that object.
TEST(HavokRBCollection, CompileLeavesTheNextObjectInPlace) {
  const std::string text =
      crlf(afterKeyword(std::string(kHead) + listText(1) + havok::indent(havok::kPairsText, 1) + "}\n") +
           "*GMID_HAVOK_SIMOBJECT\n");
  DocumentReader doc(text);
  LineLog log;
  std::vector<std::string> skipped;
  compiler::Context ctx{doc, log, standardKinds(), skipped};
  compileRBCollection(ctx, "");
  EXPECT_EQ(doc.readField().text, "*GMID_HAVOK_SIMOBJECT");
}

TEST(HavokRBCollection, NumbersAreStrictWholeNumbers) {
  // Only builds the text; the calls below compile it. The first *COUNT stays 0, and count fills
  // the one inside the list.
  const auto compileHead = [](std::string_view pairs, std::string_view solver, std::string_view count) {
    return crlf("{\n\t*NODE_NAME\tRB\n\t*NUM_DISABLED_PAIRS\t" + std::string(pairs) + "\n\t*SOLVER_TYPE\t" +
                std::string(solver) + "\n\t*COUNT\t0\n\t*GMID_HAVOK_RIGIDBODY_LIST\n\t{\n\t\t*COUNT\t" +
                std::string(count) + "\n\t}\n}\n");
  };
  const Bytes ok = compileWith(compileRBCollection, compileHead(" 2 ", "4", "0"));
  // The two numbers start at byte 19: 12 for the header, 4 for the name's length and 3 for "RB"
  // with its zero byte. Blanks around the 2 are accepted.
  EXPECT_EQ(toHex(ok.substr(19, 8)), "02 00 00 00 04 00 00 00");
  EXPECT_EQ(toHex(ok.substr(ok.size() - 4)), "00 00 00 00");

  const struct {
    std::string_view pairs, solver, message;
    size_t line;
  } cases[] = {
      {"1", "x", "expected a whole number after *SOLVER_TYPE, found \"x\"", 4},
      {"", "0", "expected a whole number after *NUM_DISABLED_PAIRS, found \"\"", 3},
      {"12abc", "0", "expected a whole number after *NUM_DISABLED_PAIRS, found \"12abc\"", 3},
      {"1", "4294967296", "integer 4294967296 out of range", 4},
      {"2.5", "0", "*NUM_DISABLED_PAIRS takes an integer, not 2.5", 3},
  };
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileRBCollection, compileHead(c.pairs, c.solver, "0"));
    ASSERT_TRUE(failure) << c.message;
    EXPECT_EQ(failure->line, c.line);
    EXPECT_EQ(failure->message, c.message);
  }
}

TEST(HavokRBCollection, MalformedBlocksStopTheCompile) {
  const auto stray = compileFailure(compileRBCollection,
                                    crlf(afterKeyword(std::string(kHead) + "\t*GMID_HAVOK_RIGIDBODY\n}\n")));
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->line, 5u);
  EXPECT_EQ(stray->message,
            "*GMID_HAVOK_RIGIDBODY is not a field of *GMID_HAVOK_RBCOLLECTION");
  const auto tooMany = compileFailure(
      compileRBCollection,
      crlf(afterKeyword(std::string(kHead) + "\t*COUNT\t1\n\t*GMID_HAVOK_RIGIDBODY_LIST\n\t{\n\t\t*COUNT\t32768\n")));
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->line, 8u);
  // The list closes its own block here, so the missing brace is the collection's.
  const auto unclosed = compileFailure(compileRBCollection, crlf(afterKeyword(std::string(kHead) + listText(0))));
  ASSERT_TRUE(unclosed);
  EXPECT_EQ(unclosed->message, "document ends early");
}

}  // namespace
}  // namespace gmf::test
