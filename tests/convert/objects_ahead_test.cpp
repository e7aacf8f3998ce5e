#include "convert/objects_ahead.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/chunk.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "convert/summary.hpp"
#include "files/workers.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// Everything a decompile gives.
struct Decompiled {
  DecompileResult result;
  std::vector<std::string> log;
  ModelSummary summary;
  std::vector<size_t> passed;
};

// streamed: the document goes to a sink, as the command line has it; otherwise it is held whole.
Decompiled decompileOn(std::string_view data, Workers& workers, bool streamed) {
  Decompiled run;
  DecompileOptions options;
  options.workers = &workers;
  options.summary = &run.summary;
  std::string document;
  if (streamed) {
    options.sink = [&document](std::string_view block) { document.append(block); };
    options.passed = [&run](size_t at) { run.passed.push_back(at); };
  }
  LineLog log;
  run.result = decompileBinary(data, log, standardKinds(), options);
  if (streamed) run.result.document = std::move(document);
  run.log = std::move(log.lines);
  return run;
}

void expectSame(const Decompiled& one, const Decompiled& many, const std::string& what) {
  const DecompileResult& a = one.result;
  const DecompileResult& b = many.result;
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_TRUE(a.document == b.document) << what << ": the documents differ";
  EXPECT_EQ(a.stopOffset, b.stopOffset) << what;
  EXPECT_EQ(a.stopReason, b.stopReason) << what;
  EXPECT_EQ(a.stopPath, b.stopPath) << what;
  EXPECT_EQ(a.warnings, b.warnings) << what;
  EXPECT_TRUE(a.chunks.spans == b.chunks.spans) << what << ": the chunk spans differ";
  EXPECT_EQ(a.chunks.fileSize, b.chunks.fileSize) << what;
  EXPECT_EQ(a.lengths, b.lengths) << what;
  EXPECT_EQ(a.lengthsLineMissing, b.lengthsLineMissing) << what;
  EXPECT_EQ(one.log, many.log) << what;
  EXPECT_TRUE(one.summary == many.summary) << what << ": the summaries differ";
  for (size_t i = 1; i < many.passed.size(); ++i) {
    EXPECT_LE(many.passed[i - 1], many.passed[i]) << what << ": the progress went back";
  }
}

// The one-thread result, and each threaded one held against it; returns the threaded runs.
std::vector<Decompiled> expectOneThreadResult(std::string_view data, const std::string& what, bool streamed = false) {
  Workers one(1);
  const Decompiled reference = decompileOn(data, one, streamed);
  std::vector<Decompiled> runs;
  for (const unsigned threads : {2u, 4u}) {
    Workers workers(threads);
    runs.push_back(decompileOn(data, workers, streamed));
    expectSame(reference, runs.back(), what + ", " + std::to_string(threads) + " threads");
  }
  return runs;
}

Bytes model(int64_t vertices, uint64_t seed = 1) {
  GenerateOptions options;
  options.vertices = vertices;
  options.seed = seed;
  return generateModel(options);
}

// The spans of the objects of the list, from a one-thread decompile.
std::vector<ChunkSpan> objectsOf(std::string_view data) {
  NullLog quiet;
  const DecompileResult r = decompileBinary(data, quiet, standardKinds());
  const std::vector<ChunkSpan>& spans = r.chunks.spans;
  std::vector<ChunkSpan> objects;
  for (const ChunkSpan& s : spans) {
    if (s.parent >= 0 && spans[static_cast<size_t>(s.parent)].keyword == "*OBJECT_LIST") objects.push_back(s);
  }
  return objects;
}

void putInteger(Bytes& data, size_t at, int32_t v) { data.replace(at, 4, integerToBytes(v, 4)); }

TEST(ObjectsAhead, GeneratedModelsComeOutAsWithOneThread) {
  for (const int64_t vertices : {3, 5000, 50000}) {
    const Bytes data = model(vertices, static_cast<uint64_t>(vertices));
    for (const bool streamed : {false, true}) {
      const std::string what = std::to_string(vertices) + " vertices" + (streamed ? ", streamed" : "");
      const std::vector<Decompiled> runs = expectOneThreadResult(data, what, streamed);
      // The objects were really read ahead (a streamed document only once its first block is gone).
      if (!streamed || vertices > 5000) {
        EXPECT_GT(runs.back().result.objectsReadAhead, 0u) << what;
      }
    }
  }
}

TEST(ObjectsAhead, GameFilesComeOutAsWithOneThread) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  for (const fs::path& p : test::corpusPaths()) {
    if (p.extension() != ".gmf") continue;
    const Bytes data = readWholeFile(p);
    if (data.substr(0, 3) != "GMI") continue;
    expectOneThreadResult(data, p.string());
  }
}

// Damage in the later objects of a model of several meshes: wrong stored lengths mislead the guesses
// of where objects start, the file stops inside one, an object of an unknown kind stands in the
// middle, stored forms the text cannot carry are met ahead. The warnings come as with one thread.
TEST(ObjectsAhead, DamagedObjectsComeOutAsWithOneThread) {
  const Bytes data = model(40000, 3);
  const std::vector<ChunkSpan> objects = objectsOf(data);
  ASSERT_GE(objects.size(), 8u);
  const ChunkSpan& middle = objects[objects.size() / 2];
  const ChunkSpan& late = objects[objects.size() - 10];  // the last mesh
  ASSERT_EQ(late.keyword, "*GEOMOBJECT");
  const size_t lateName = data.find(late.name + '\0', late.begin);
  ASSERT_LT(lateName, late.end);
  const size_t lateMesh = data.find(header::Mesh.bytes(), late.begin);
  ASSERT_LT(lateMesh, late.end);
  struct Case {
    std::string what;
    Bytes bytes;
    bool warns;  // the damage is one the warnings name
  };
  std::vector<Case> cases;
  auto changed = [&](std::string what, auto change, bool warns) {
    Bytes b = data;
    change(b);
    cases.push_back({std::move(what), std::move(b), warns});
  };
  changed("a middle object's stored length one more", [&](Bytes& b) {
    putInteger(b, middle.begin + 8, storedLength(std::string_view(b).substr(middle.begin, 12)) + 1);
  }, true);
  changed("a middle object's stored length far too large",
          [&](Bytes& b) { putInteger(b, middle.begin + 8, 0x7fffffff); }, true);
  changed("a middle object's stored length 0", [&](Bytes& b) { putInteger(b, middle.begin + 8, 0); }, true);
  changed("every object's stored length 0", [&](Bytes& b) {
    for (const ChunkSpan& o : objects) putInteger(b, o.begin + 8, 0);
  }, true);
  changed("an object of an unknown kind in the middle", [&](Bytes& b) { putInteger(b, middle.begin, 99); }, false);
  changed("a later object's name without its terminator", [&](Bytes& b) { b[lateName + late.name.size()] = 'x'; },
          true);
  changed("a later object's mesh header wrong", [&](Bytes& b) { putInteger(b, lateMesh + 4, 9); }, false);
  changed("a later mesh's vertex count too large", [&](Bytes& b) { putInteger(b, lateMesh + 16, 1 << 30); }, false);
  cases.push_back({"the file cut inside a later object", data.substr(0, (late.begin + late.end) / 2), false});
  for (const Case& c : cases) {
    const std::vector<Decompiled> runs = expectOneThreadResult(c.bytes, c.what);
    if (c.warns) {
      EXPECT_FALSE(runs.back().result.warnings.empty()) << c.what << ": the damage is not named";
    }
  }
}

// A file of the payload rule: the rule is found and its line put in place as with one thread, and a
// streamed document says that it lacks the line.
TEST(ObjectsAhead, PayloadRuleFileComesOutAsWithOneThread) {
  GenerateOptions options;
  options.vertices = 50000;
  NullLog quiet;
  const CompileResult compiled =
      compileDocument(generateDocument(options), quiet, standardKinds(), LengthRule::Payload);
  ASSERT_TRUE(compiled.ok);
  for (const bool streamed : {false, true}) {
    const std::vector<Decompiled> runs = expectOneThreadResult(compiled.output, "payload rule", streamed);
    EXPECT_EQ(runs.back().result.lengths, LengthRule::Payload);
    EXPECT_EQ(runs.back().result.lengthsLineMissing, streamed);
  }
}

// Small objects first, and then large ones: a streamed document reads the first objects in order,
// and the parts made for them meanwhile are let go, until its first block has gone on.
TEST(ObjectsAhead, SmallObjectsBeforeTheFirstBlockComeOutAsWithOneThread) {
  GenerateOptions options;
  options.vertices = 30000;
  std::string document = generateDocument(options);
  const size_t lights = document.find("\t*LIGHT\r\n");
  const size_t points = document.find("\t*GMID_ATTACHMENTPT\r\n");
  const size_t meshes = document.find("\t*GEOMOBJECT\r\n");
  ASSERT_LT(meshes, lights);
  ASSERT_LT(lights, points);
  const std::string small = document.substr(lights, points - lights);
  document.erase(lights, small.size());
  document.insert(meshes, small);
  NullLog quiet;
  const CompileResult compiled = compileDocument(document, quiet, standardKinds());
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const std::vector<Decompiled> runs = expectOneThreadResult(compiled.output, "small objects first", true);
  EXPECT_GT(runs.back().result.objectsReadAhead, 0u);
}

// Every byte of a small model's object list changed in turn: whatever the damage, wherever it sits,
// the result is the one-thread result.
TEST(ObjectsAhead, EveryChangedByteOfASmallModelComesOutAsWithOneThread) {
  const Bytes data = model(3, 5);
  const std::vector<ChunkSpan> objects = objectsOf(data);
  ASSERT_GE(objects.size(), 4u);
  Workers one(1);
  Workers three(3);
  for (size_t at = objects.front().begin; at < objects.back().end; ++at) {
    Bytes damaged = data;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    expectSame(decompileOn(damaged, one, false), decompileOn(damaged, three, false), "byte " + std::to_string(at));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace gmf
