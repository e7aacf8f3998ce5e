// Every prefix of a few small valid files: a binary cut inside a chunk is reported as cut, never as a
// success; a document cut anywhere before its end fails with the line it failed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"

namespace gmf {
namespace {

constexpr std::string_view kCut = "*** ERROR - UNEXPECTED END OF FILE ***";
constexpr std::string_view kCouldNotRead = "*** ERROR - COULD NOT READ TYPE ";

TEST(Truncation, EveryPrefixOfABinaryIsReportedAsCutUnlessItEndsBetweenChunks) {
  size_t prefixes = 0;
  for (const test::Seed& seed : test::seeds("binary")) {
    const std::set<size_t> ends = test::topLevelEnds(seed.bytes);
    for (size_t n = 0; n <= seed.bytes.size(); ++n) {
      ++prefixes;
      LineLog log;
      const DecompileResult r = decompileBinary(std::string_view(seed.bytes).substr(0, n), log, standardKinds());
      SCOPED_TRACE(seed.name + " cut to " + std::to_string(n) + " bytes");
      if (n < 3) {
        EXPECT_EQ(r.status, DecompileStatus::NotBinary);
        continue;
      }
      // One byte after a chunk is too little for a header and ends the walk as the format says.
      const bool complete = ends.count(n) || (n > 7 && ends.count(n - 1));
      if (complete) {
        EXPECT_EQ(r.status, DecompileStatus::Successful) << r.stopReason;
        continue;
      }
      ASSERT_EQ(r.status, DecompileStatus::Stopped);
      EXPECT_TRUE(r.stopReason == kCut || r.stopReason.starts_with(kCouldNotRead)) << r.stopReason;
      EXPECT_LE(r.stopOffset, n);
      EXPECT_EQ(log.lines.back(), "*** DECOMPILATION STOPPED ***");
      EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "*** DECOMPILATION SUCCESSFUL ***"), 0);
    }
  }
  std::cout << "binary prefixes tried: " << prefixes << '\n';
}

TEST(Truncation, EveryPrefixOfADocumentFailsWithItsLineUntilTheLastBrace) {
  size_t prefixes = 0;
  for (const test::Seed& seed : test::seeds("document")) {
    LineLog log;
    const CompileResult whole = compileDocument(seed.bytes, log, standardKinds());
    ASSERT_TRUE(whole.ok) << seed.name << ": " << whole.error;
    const size_t complete = seed.bytes.rfind('}') + 1;
    for (size_t n = 0; n <= seed.bytes.size(); ++n) {
      ++prefixes;
      const std::string_view cut = std::string_view(seed.bytes).substr(0, n);
      const CompileResult r = compileDocument(cut, log, standardKinds());
      SCOPED_TRACE(seed.name + " cut to " + std::to_string(n) + " bytes");
      if (n >= complete) {
        ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error;
        EXPECT_EQ(r.output, whole.output);
        continue;
      }
      ASSERT_FALSE(r.ok);
      const size_t lines = 1 + static_cast<size_t>(std::count(cut.begin(), cut.end(), '\n'));
      EXPECT_GE(r.errorLine, 1u);
      EXPECT_LE(r.errorLine, lines) << r.error;
      EXPECT_FALSE(r.error.empty());
      EXPECT_TRUE(r.output.empty());
    }
  }
  std::cout << "document prefixes tried: " << prefixes << '\n';
}

}  // namespace
}  // namespace gmf
