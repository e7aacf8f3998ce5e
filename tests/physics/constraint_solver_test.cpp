#include "physics/constraint_solver.hpp"

#include <gtest/gtest.h>

#include "convert/decompiler.hpp"

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {


constexpr std::string_view kHead =
    "*GMID_HAVOK_CONSTRAINTSOLVER\n"
    "{\n"
    "\t*NODE_NAME\tCSolver01\n"
    "\t*THRESHOLD\t10\n"
    "\t*RB_COLLECTION_NAME\t(null)\n";
// Stops before the number of constraints, so each test appends its own.
constexpr std::string_view kHeadHex =
    "2A 00 00 00 03 00 00 00 00 00 00 00  0A 00 00 00 43 53 6F 6C 76 65 72 30 31 00  00 00 20 41  00 00 00 00";

// The count is taken as text and is not derived from the items, which lets a test write -1, or 3
// above two known constraints. Items must come already indented and end with a line end, because
// the closing brace follows directly.
std::string listBlock(std::string_view count, const std::string& items) {
  return "\t*GMID_HAVOK_CONSTRAINT_LIST\n\t{\n\t\t*COUNT\t" + std::string(count) + "\n" + items + "\t}\n";
}
std::string hinges(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += havok::indent(havok::hingeText(), 2);
  return out;
}
// The number of constraints, then the one list chunk holding them.
std::string withList(int n) {
  // n goes in before the list chunk and again inside it. Even n = 0 would yield a list chunk here,
  // so the test without constraints spells out its bytes instead.
  std::string h = std::string(kHeadHex) + toHex(integerToBytes(n)) + "2C 00 00 00 02 00 00 00 00 00 00 00" +
                  toHex(integerToBytes(n));
  for (int i = 0; i < n; ++i) h.append(havok::hingeHex());
  return h;
}

TEST(HavokConstraintSolver, TwoHingesCarryTheirCountTwice) {
  const std::string text = std::string(kHead) + listBlock("2", hinges(2)) + "}\n";
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileConstraintSolver, crlf(afterKeyword(text)), &log)), toHex(hex(withList(2))));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled ConstraintSolver CSolver01",
                                                 "Compiled ConstraintSolver CSolver01.hinge",
                                                 "Compiled ConstraintSolver CSolver01.hinge"}));
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileConstraintSolver, hex(withList(2)), 1, &log),
            crlf(havok::indent(text, 1)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompiled GMID_ConstraintSolver CSolver01",
                                                 "Decompiled GMID_ConstraintSolver CSolver01.hinge",
                                                 "Decompiled GMID_ConstraintSolver CSolver01.hinge"}));
}

TEST(HavokConstraintSolver, WithoutConstraintsThereIsNoList) {
  const std::string text = std::string(kHead) + "}\n";
  const std::string bytes = std::string(kHeadHex) + "00 00 00 00";
  EXPECT_EQ(toHex(compileWith(compileConstraintSolver, crlf(afterKeyword(text)))), toHex(hex(bytes)));
  EXPECT_EQ(decompileWith(decompileConstraintSolver, hex(bytes), 0), crlf(text));
  // A list that holds nothing stores no list chunk, which the decompile would not read.
  for (std::string_view count : {"0", "-1"}) {
    EXPECT_EQ(toHex(compileWith(compileConstraintSolver,
                                crlf(afterKeyword(std::string(kHead) + listBlock(count, "") + "}\n")))),
              toHex(hex(bytes)))
        << count;
  }
}

TEST(HavokConstraintSolver, SeveralListBlocksMergeIntoOne) {
  // 1 + 0 + 1 constraints must give the same bytes as one block of two: a single list chunk, with
  // 2 in both places.
  const std::string text = std::string(kHead) + listBlock("1", hinges(1)) + listBlock("0", "") +
                           listBlock("1", hinges(1)) + "}\n";
  EXPECT_EQ(toHex(compileWith(compileConstraintSolver, crlf(afterKeyword(text)))), toHex(hex(withList(2))));
}

TEST(HavokConstraintSolver, UnknownConstraintBlocksAreSkippedAndNotCounted) {
  // The skip has to pass an inner block and a line with both braces to find the block's own }. The
  // text says 3, yet 2 is stored, since only the constraints compiled are counted.
  const std::string unknown = "\t\t*GMID_HAVOK_WOBBLE\n\t\t{\n\t\t\t*NODE_NAME\tw\n\t\t\t{ nested }\n\t\t\t{\n\t\t\t}\n\t\t}\n";
  const std::string text = std::string(kHead) + listBlock("3", unknown + hinges(2)) + "}\n";
  LineLog log;
  const Bytes bytes = compileWith(compileConstraintSolver, crlf(afterKeyword(text)), &log);
  EXPECT_EQ(toHex(bytes), toHex(hex(withList(2))));
  EXPECT_EQ(log.lines.at(1), "Could not Compile *GMID_HAVOK_WOBBLE");
}

TEST(HavokConstraintSolver, NamesAreTrimmedAndNullIsEmpty) {
  const std::string text = "{\n\t*NODE_NAME\t(null)  \n\t*THRESHOLD\t10\n\t*RB_COLLECTION_NAME\tRB01  \n}\n";
  EXPECT_EQ(toHex(compileWith(compileConstraintSolver, crlf(text))),
            toHex(hex("2A 00 00 00 03 00 00 00 00 00 00 00  00 00 00 00  00 00 20 41  05 00 00 00 52 42 30 31 00"
                      "00 00 00 00")));
}

// The decompile reads only what a constraint kind can read; anything else stops it where it stands.
TEST(HavokConstraintSolver, UnreadableChunksStopTheDecompile) {
  // The head takes 34 bytes, so the list is due at 38, after the 4-byte number, and its first
  // constraint at 54, after a 12-byte chunk header and the 4-byte count.
  const size_t list = hex(kHeadHex).size() + 4;
  const size_t first = list + 16;
  const std::string twoClaimed = std::string(kHeadHex) + "02 00 00 00 2C 00 00 00 02 00 00 00 00 00 00 00 02 00 00 00";
  const struct {
    std::string_view name;
    Bytes bytes;
    size_t stopAt;
  } cases[] = {
      {"a kind no row reads where a hinge could stand", hex(twoClaimed + "63 00 00 00 02 00 00 00 00 00 00 00"), first},
      {"a second chunk that is no constraint", hex(twoClaimed + havok::hingeHex() + "2F 00 00 00 03 00 00 00"),
       first + hex(havok::hingeHex()).size()},
      {"no list after a positive number", hex(std::string(kHeadHex) + "01 00 00 00 21 00 00 00 02 00 00 00"), list},
  };
  for (const auto& c : cases) {
    BinaryReader in(c.bytes);
    DocumentWriter out;
    LineLog log;
    decompiler::Context ctx{in, out, log, standardKinds()};
    try {
      decompileConstraintSolver(ctx, 0);
      ADD_FAILURE() << c.name << ": read to the end";
    } catch (const UnrecognisedChunk& e) {
      EXPECT_EQ(e.offset, c.stopAt) << c.name;
      // Two of the cases end eight bytes after the stop, so the chunk must be refused on its first
      // two words.
      EXPECT_EQ(toHex(e.bytes), toHex(c.bytes.substr(c.stopAt, 8))) << c.name;
    }
  }
}

TEST(HavokConstraintSolver, TheDriverStopsOnAConstraintItCannotRead) {
  const Bytes solver = hex(std::string(kHeadHex) +
                           "01 00 00 00 2C 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 63 00 00 00 02 00 00 00");
  Payload objects;
  appendInteger(objects.bytes, 1);
  objects.bytes += solver;
  const Bytes file = "GMI" + integerToBytes(3) + objects.frame(header::ObjectList);
  LineLog log;
  const DecompileResult result = decompileBinary(file, log, standardKinds());
  EXPECT_EQ(result.status, DecompileStatus::Stopped);
  // Guards the size() - 2 below, which would wrap on a shorter log.
  ASSERT_GE(log.lines.size(), 2u);
  // The eight bytes at the stop appear in decimal: 0x63 is 99.
  EXPECT_EQ(log.lines[log.lines.size() - 2], "*** ERROR - COULD NOT READ TYPE 99 0 0 0 2 0 0 0 ***");
  EXPECT_EQ(log.lines.back(), "*** DECOMPILATION STOPPED ***");
}

}  // namespace
}  // namespace gmf::test
