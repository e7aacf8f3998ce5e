#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/binary_reader.hpp"
#include "core/bytes.hpp"
#include "core/chunk.hpp"
#include "core/decompiler.hpp"
#include "core/document_writer.hpp"
#include "core/object_workers.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

struct Run {
  DecompileStatus status;
  std::string document;
  std::vector<std::string> log;
  size_t stopOffset;
  std::string stopReason;
  // Compares every member, so log lines must match in order as well as text.
  bool operator==(const Run&) const = default;
};

Run decompileWith(std::string_view data, unsigned workers) {
  LineLog log;
  std::string document;
  const DecompileResult r =
      decompileBinary(data, log, standardKinds(), [&](std::string_view b) { document.append(b); }, workers);
  return {r.status, document, log.lines, r.stopOffset, r.stopReason};
}

void expectOneThreadResult(std::string_view data, const std::string& what) {
  const Run one = decompileWith(data, 1);
  for (const unsigned workers : {2u, 3u, 8u}) EXPECT_TRUE(decompileWith(data, workers) == one) << what << ", " << workers << " workers";
}

Bytes model(int64_t vertices, uint64_t seed = 1) {
  GenerateOptions options;
  options.vertices = vertices;
  options.seed = seed;
  return generateModel(options);
}

TEST(ObjectWorkers, GeneratedModelsComeOutAsWithOneThread) {
  for (const int64_t vertices : {3, 400, 5000, 60000}) {
    expectOneThreadResult(model(vertices, static_cast<uint64_t>(vertices)), std::to_string(vertices) + " vertices");
  }
}

// The objects are really read ahead: on a sound file every object of the list is taken.
TEST(ObjectWorkers, EveryObjectOfASoundListIsReadAhead) {
  const Bytes data = model(5000);
  const size_t list = data.find(header::ObjectList.bytes());
  ASSERT_NE(list, Bytes::npos);
  // The count takes bytes 12 to 15 from the start of the list, and the objects follow at 16, where
  // the reader is placed.
  const auto count = static_cast<int32_t>(bytesToInteger(std::string_view(data).substr(list + 12, 4)));
  ASSERT_GT(count, 3);
  BinaryReader in(data);
  in.seek(list + 16);
  DocumentWriter out;
  LineLog log;
  decompiler::Context frF{in, out, log, standardKinds()};
  EXPECT_EQ(decompiler::decompileObjectsAhead(frF, count, 1, 4), count);
  // Ending at the last byte shows the reader itself moved past the objects the workers took.
  EXPECT_EQ(in.position(), data.size());
}

// Wrong stored lengths, damaged bytes and cut files: the guesses go wrong, the result does not.
TEST(ObjectWorkers, DamagedFilesComeOutAsWithOneThread) {
  const Bytes data = model(400);
  const size_t list = data.find(header::ObjectList.bytes());
  ASSERT_NE(list, Bytes::npos);
  // The fixed seed repeats the same damage on each run.
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    Bytes damaged = data;
    // The offset lies between the list's start and the last byte, so whatever precedes the list
    // stays intact.
    const size_t at = list + random() % (data.size() - list);
    // The mask is 1 to 255, never 0, so the byte always changes: a draw of 255 gives 1, and 254
    // gives 255.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    expectOneThreadResult(damaged, "byte " + std::to_string(at) + " changed");
    expectOneThreadResult(std::string_view(data).substr(0, at), "cut at " + std::to_string(at));
  }
}

TEST(ObjectWorkers, GameFilesComeOutAsWithOneThread) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".gmf") continue;
    const Bytes data = readWholeFile(e.path());
    // The extension alone does not mark a binary file, so the leading bytes decide.
    if (data.substr(0, 3) != "GMI") continue;
    ++files;
    EXPECT_TRUE(decompileWith(data, 4) == decompileWith(data, 1)) << e.path();
  }
  // A corpus without one matching file fails instead of passing with nothing compared.
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace gmf
