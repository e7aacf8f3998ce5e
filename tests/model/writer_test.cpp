// The model written back as a document: it compiles to the very bytes the model was read from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "model/model.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// What the ordinary decompile and compile make of bytes, and what the model's document compiles to.
struct Both {
  Bytes ordinary, viaModel;
  std::string error;
};

Both compileBoth(const Bytes& data) {
  Both b;
  NullLog log;
  const DecompileResult d = decompileBinary(data, log, standardKinds());
  if (d.status != DecompileStatus::Successful) {
    b.error = "decompile stopped: " + d.stopReason;
    return b;
  }
  b.ordinary = compileDocument(d.document, log, standardKinds()).output;
  std::vector<std::string> notes;
  const std::string doc = model::writeDocument(model::readModel(std::string_view(data)), &notes);
  if (!notes.empty()) b.error = notes.front();
  const CompileResult c = compileDocument(doc, log, standardKinds());
  if (!c.ok) b.error = "line " + std::to_string(c.errorLine) + ": " + c.error;
  b.viaModel = c.output;
  return b;
}

TEST(ModelWriter, GeneratedModelComesBackByteForByte) {
  const Bytes data = generateModel({.vertices = 3000, .records = 6, .seed = 7});
  const Both b = compileBoth(data);
  EXPECT_EQ(b.error, "");
  EXPECT_TRUE(b.viaModel == data);
}

// The decompile names the payload rule only at the end; a document it handed on before lacks the
// line, and the model takes it from the decompile.
TEST(ModelWriter, APayloadFileWhoseRuleIsKnownLateKeepsItsRule) {
  NullLog log;
  const std::string doc = test::lateRuleDocument();
  const CompileResult payload = compileDocument(doc, log, standardKinds());
  const CompileResult game = compileDocument(doc, log, standardKinds(), LengthRule::Game);
  ASSERT_TRUE(payload.ok && game.ok) << payload.error << game.error;
  const DecompileResult d = decompileBinary(payload.output, log, standardKinds(), [](std::string_view) {});
  ASSERT_EQ(d.lengths, LengthRule::Payload);
  ASSERT_TRUE(d.lengthsLineMissing);
  // The lengths of the chunks before the object list are the same under both rules.
  size_t objects = 0;
  for (const ChunkSpan& s : d.chunks.spans)
    if (s.keyword == "*OBJECT_LIST") objects = s.begin;
  ASSERT_GT(objects, 0u);
  EXPECT_EQ(payload.output.substr(0, objects), game.output.substr(0, objects));
  EXPECT_NE(payload.output, game.output);

  const model::Model m = model::readModel(std::string_view(payload.output));
  EXPECT_EQ(m.header, (model::Fields{{"GMA", ""}, {"*GABRIEL_ASCIIEXPORT", "3"}, {"*MODEL_TYPE", "Basic Model"},
                                     {"*LENGTHS", "payload"}}));
  const Both b = compileBoth(payload.output);
  EXPECT_EQ(b.error, "");
  EXPECT_TRUE(b.viaModel == payload.output);
}

TEST(ModelWriter, CorpusBinariesComeBackByteForByte) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t files = 0, exact = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink)) {
    if (!e.is_regular_file()) continue;
    const Bytes data = readWholeFile(e.path());
    if (data.substr(0, 3) != "GMI") continue;
    ++files;
    const Both b = compileBoth(data);
    if (b.error.starts_with("decompile stopped")) continue;
    EXPECT_EQ(b.error, "") << e.path();
    // Where the ordinary round trip is not exact (a stored form the text cannot carry, said by the
    // decompile), the model's document must make the same bytes as the decompile's.
    if (b.viaModel == b.ordinary) ++exact;
    else ADD_FAILURE() << e.path() << " differs at byte " << countDifferences(b.viaModel, b.ordinary, 1) - 1;
  }
  std::cout << exact << " of " << files << " binaries: the model's document compiles as the decompile's\n";
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace gmf
