#include "tools/generate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "format/progress_log.hpp"
#include "kinds.hpp"

namespace gmf {
namespace {

// Sum of the values on every line "TABs tag TAB value" of the document.
int64_t total(const std::string& doc, const std::string& tag) {
  int64_t sum = 0;
  const std::string key = tag + "\t";
  for (size_t at = doc.find(key); at != std::string::npos; at = doc.find(key, at + 1)) {
    if (at > 0 && doc[at - 1] != '\t') continue;
    sum += std::stoll(doc.substr(at + key.size()));
  }
  return sum;
}

// The generated document is exactly what the decompile writes for its compiled bytes, and those bytes
// compile back from it: both directions round-trip byte for byte.
TEST(Generate, ModelRoundTripsBothWays) {
  const struct {
    GenerateOptions options;
  } cases[] = {{{3, 0, 1}}, {{2500, 0, 7}}, {{40000, 0, 11}}, {{500, 300, 3}}};
  for (const auto& c : cases) {
    const std::string doc = generateDocument(c.options);
    NullLog log;
    const CompileResult compiled = compileDocument(doc, log, standardKinds());
    ASSERT_TRUE(compiled.ok) << compiled.errorLine << ": " << compiled.error;
    EXPECT_TRUE(compiled.skipped.empty());
    EXPECT_EQ(compiled.output, generateModel(c.options));

    const DecompileResult back = decompileBinary(compiled.output, log, standardKinds());
    ASSERT_EQ(back.status, DecompileStatus::Successful) << back.stopReason;
    ASSERT_EQ(back.document.size(), doc.size()) << "vertices " << c.options.vertices;
    EXPECT_TRUE(back.document == doc) << "vertices " << c.options.vertices;
  }
}

TEST(Generate, SizeFollowsTheOptions) {
  const std::string doc = generateDocument({40000, 0, 5});
  EXPECT_EQ(total(doc, "*MESH_NUMVERTEX"), 40000);
  const int64_t faces = total(doc, "*MESH_NUMFACES");
  EXPECT_GT(faces, 2 * 40000 - 4 * 10);
  EXPECT_LE(faces, 2 * 40000);

  const std::string records = generateDocument({100, 10000, 5});
  EXPECT_EQ(total(records, "*MATERIAL_COUNT"), 10000);
  EXPECT_NE(records.find("\t\t*COUNT\t10000\r\n"), std::string::npos);
  EXPECT_EQ(total(records, "*MESH_NUMVERTEX"), 100);
}

TEST(Generate, DeterministicForASeed) {
  EXPECT_EQ(generateDocument({5000, 0, 42}), generateDocument({5000, 0, 42}));
  EXPECT_NE(generateDocument({5000, 0, 42}), generateDocument({5000, 0, 43}));
}

// Real models are full of 0, 1 and -1; the generated ones must be too, and hold arbitrary reals.
TEST(Generate, ValuesAreRealistic) {
  const std::string doc = generateDocument({20000, 0, 9});
  size_t zeros = 0, ones = 0, minusOnes = 0, long_ = 0, reals = 0;
  for (size_t at = doc.find("*MESH_VERTEX\t"); at != std::string::npos; at = doc.find("*MESH_VERTEX\t", at + 1)) {
    size_t p = doc.find('\t', at + 13) + 1;  // after the index
    for (int k = 0; k < 3; ++k) {
      const size_t end = doc.find_first_of("\t\r", p);
      const std::string v = doc.substr(p, end - p);
      ++reals;
      zeros += v == "0";
      ones += v == "1";
      minusOnes += v == "-1";
      long_ += v.size() >= 7;
      p = end + 1;
    }
  }
  EXPECT_EQ(reals, 3u * 20000);
  EXPECT_GT(zeros, reals / 5);
  EXPECT_GT(ones, reals / 20);
  EXPECT_GT(minusOnes, reals / 20);
  EXPECT_GT(long_, reals / 5);
}

}  // namespace
}  // namespace gmf
