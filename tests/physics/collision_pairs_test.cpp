/*
 * Checks the collision pair list in both directions, how its count governs the number of pair
 * lines read, and the exact messages for malformed pairs. A pair line holds two names parted by a
 * TAB and ends with two blanks and a brace; a missing or an extra blank there is an error.
 */
#include "physics/collision_pairs.hpp"

#include <gtest/gtest.h>

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {


TEST(HavokCollisionPairs, NamesKeepTheirBlanksBothWays) {
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileCollisionPairs, crlf(afterKeyword(havok::kPairsText)), &log)),
            toHex(hex(havok::kPairsHex)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled GMID_CollisionPairs"}));
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileCollisionPairs, hex(havok::kPairsHex), 2, &log),
            crlf(havok::indent(havok::kPairsText, 2)));
  EXPECT_TRUE(log.lines.empty());
}

TEST(HavokCollisionPairs, CountReadsAsManyPairsAsItStores) {
  const struct {
    std::string_view count;
    int pairsRead;
  } cases[] = {{"2", 2}, {"4", 4}, {"0", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    std::string text = "{\n\t*COUNT\t" + std::string(c.count) + "\n";
    for (int i = 0; i < c.pairsRead; ++i) text += "\t{ a\tb  }\n";
    text += "}\n";
    const Bytes bytes = compileWith(compileCollisionPairs, crlf(text));
    // Header and count take 16 bytes and a pair 12, as each one-letter name is a 4-byte size, the
    // letter and a zero. Two pairs give 40.
    EXPECT_EQ(bytes.size(), 16u + 12u * c.pairsRead) << c.count;
    // A count of -1 reads no pairs, yet is stored as -1 and not turned into 0.
    EXPECT_EQ(bytesToInteger(bytes.substr(12, 4)), c.pairsRead == 0 ? std::stoi(std::string(c.count)) : c.pairsRead)
        << c.count;
  }
}

TEST(HavokCollisionPairs, MalformedPairLinesStopTheCompile) {
  const struct {
    std::string_view line, message;
  } cases[] = {
      {"{ a\tb }", "expected a pair line to end with \"  }\" (in *GMID_HAVOK_DIS_COLLISION_PAIRS)"},
      {"{ a\tb  } ", "expected a pair line to end with \"  }\" (in *GMID_HAVOK_DIS_COLLISION_PAIRS)"},
      {"{ a b  }", "expected a TAB between the two names of a pair (in *GMID_HAVOK_DIS_COLLISION_PAIRS)"},
  };
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileCollisionPairs,
                                        crlf("{\n\t*COUNT\t1\n\t" + std::string(c.line) + "\n}\n"));
    ASSERT_TRUE(failure) << c.line;
    EXPECT_EQ(failure->line, 3u);
    EXPECT_EQ(failure->message, c.message);
  }
}

}  // namespace
}  // namespace gmf::test
