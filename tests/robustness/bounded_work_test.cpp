// Work and output in proportion to the input, whatever its counts claim: a sweep of damaging values
// over every position of the seeds, a mesh that claims two billion vertices, and a large file.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "format/chunk.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "convert/summary.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"

namespace gmf {
namespace {

using Clock = std::chrono::steady_clock;

// The fuzz targets' bound: every line written is paid for by bytes read.
size_t documentBound(size_t inputSize) { return 64 * inputSize + 4096; }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(BoundedWork, EveryPositionOfEverySeedTakesEveryDamagingValue) {
  const uint32_t words[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 2'000'000'000, 0x00010000, 0};
  const char bytes[] = {'\0', '\xFF', '\t', '\r', '}'};
  size_t mutations = 0;
  double worstRatio = 0, worstSeconds = 0;
  for (const test::Seed& seed : test::seeds("binary")) {
    auto attempt = [&](const Bytes& input, size_t at) {
      ++mutations;
      LineLog log;
      const auto start = Clock::now();
      const DecompileResult r = decompileBinary(input, log, standardKinds());
      worstSeconds = std::max(worstSeconds, seconds(Clock::now() - start));
      worstRatio = std::max(worstRatio, static_cast<double>(r.document.size()) / static_cast<double>(input.size()));
      ASSERT_LE(r.document.size(), documentBound(input.size())) << seed.name << " at " << at;
      const std::string fault = test::roundTripFault(input);
      ASSERT_EQ(fault, "") << seed.name << " damaged at byte " << at;
    };
    for (size_t at = 0; at + 4 <= seed.bytes.size(); ++at) {
      for (const uint32_t w : words) {
        Bytes input = seed.bytes;
        input.replace(at, 4, integerToBytes(static_cast<int32_t>(w)));
        attempt(input, at);
      }
      for (const char b : bytes) {
        Bytes input = seed.bytes;
        input[at] = b;
        attempt(input, at);
      }
    }
  }
  std::cout << mutations << " mutations; largest document " << worstRatio << " bytes per input byte; slowest "
            << worstSeconds * 1e3 << " ms\n";
}

TEST(BoundedWork, AMeshClaimingTwoBillionVerticesEndsAtOnce) {
  Bytes geometry;
  for (const test::Seed& s : test::seeds("binary")) {
    if (s.name == "geometry.gmf") geometry = s.bytes;
  }
  // Without its material, so that little but the claim is left.
  const size_t listAt = geometry.find(header::MaterialList.bytes());
  const size_t objectsAt = geometry.find(header::ObjectList.bytes());
  Payload emptyList;
  appendInteger(emptyList.bytes, 0);
  geometry.replace(listAt, objectsAt - listAt, emptyList.frame(header::MaterialList));
  const size_t meshAt = geometry.find(header::Mesh.bytes());
  ASSERT_NE(meshAt, std::string::npos);
  // The file up to the mesh's vertex count, the count, and one vertex and a half.
  Bytes input = geometry.substr(0, meshAt + 16) + integerToBytes(2'000'000'000) + geometry.substr(meshAt + 20, 18);
  LineLog log;
  const auto start = Clock::now();
  const DecompileResult r = decompileBinary(input, log, standardKinds());
  std::cout << "decompiled in " << seconds(Clock::now() - start) * 1e3 << " ms\n";
  EXPECT_EQ(r.status, DecompileStatus::Stopped);
  EXPECT_EQ(r.stopReason, "*** ERROR - UNEXPECTED END OF FILE ***");
  EXPECT_LE(r.document.size(), 8 * input.size());
  std::cout << input.size() << "-byte file claiming 2,000,000,000 vertices: " << r.document.size()
            << "-byte document\n";
}

// A material list of n copies of the seed's first material.
Bytes manyMaterials(int n) {
  Bytes materials;
  for (const test::Seed& s : test::seeds("binary")) {
    if (s.name == "materials.gmf") materials = s.bytes;
  }
  const size_t at = materials.find(header::Material.bytes());
  const Bytes one = materials.substr(at, 12 + static_cast<size_t>(storedLength(materials.substr(at))));
  const size_t listAt = materials.find(header::MaterialList.bytes());
  Payload list;
  appendInteger(list.bytes, n);
  for (int i = 0; i < n; ++i) list.embed(one);
  const size_t objectsAt = materials.find(header::ObjectList.bytes());
  return materials.substr(0, listAt) + list.frame(header::MaterialList) + materials.substr(objectsAt);
}

TEST(BoundedWork, TimeAndOutputGrowLinearlyWithTheFile) {
  double perByte[2] = {};
  size_t documentSize[2] = {};
  for (int i = 0; i < 2; ++i) {
    const Bytes input = manyMaterials(i == 0 ? 1'000 : 10'000);
    LineLog log;
    const auto start = Clock::now();
    const DecompileResult r = decompileBinary(input, log, standardKinds());
    perByte[i] = seconds(Clock::now() - start) / static_cast<double>(input.size());
    ASSERT_EQ(r.status, DecompileStatus::Successful);
    EXPECT_LE(r.document.size(), 8 * input.size());
    documentSize[i] = r.document.size();
    const auto compileStart = Clock::now();
    const CompileResult back = compileDocument(r.document, log, standardKinds());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.output, input);
    std::cout << input.size() << " bytes: decompile " << perByte[i] * 1e9 << " ns/byte, document "
              << static_cast<double>(r.document.size()) / static_cast<double>(input.size()) << " bytes/byte, compile "
              << seconds(Clock::now() - compileStart) / static_cast<double>(r.document.size()) * 1e9
              << " ns/document byte\n";
  }
  // The times are printed, not held to a limit (a loaded or instrumented machine would fail it);
  // bench/whole_process.sh measures the growth. What is held is the work counted: ten times the file
  // gives ten times the document, never a square.
  EXPECT_LE(documentSize[1], 11 * documentSize[0]);
}

TEST(BoundedWork, NestingDeeperThanAnyStackIsSummarised) {
  // 200,000 blocks inside a material, and 200,000 material lists inside each other.
  const int depth = 200'000;
  std::string blocks = "GMA\n*MATERIAL_LIST\n{\n*MATERIAL\n{\n*BITMAP\ta.bmp\n";
  for (int i = 0; i < depth; ++i) blocks += "*MAP\n{\n";
  blocks += "*BITMAP\tb.bmp\n";
  for (int i = 0; i < depth + 2; ++i) blocks += "}\n";
  const ModelSummary flat = summarize(blocks);
  ASSERT_EQ(flat.materials.size(), 1u);
  EXPECT_EQ(flat.materials[0].bitmaps, (std::vector<std::string>{"a.bmp", "b.bmp"}));

  std::string lists = "GMA\n";
  for (int i = 0; i < depth; ++i) lists += "*MATERIAL_LIST\n{\n*MATERIAL\n{\n";
  for (int i = 0; i < depth; ++i) lists += "}\n}\n";
  const ModelSummary nested = summarize(lists);
  int levels = 0;
  for (const std::vector<MaterialSummary>* m = &nested.materials; !m->empty(); m = &m->front().subMaterials) ++levels;
  EXPECT_EQ(levels, kMaxMaterialDepth);
}

}  // namespace
}  // namespace gmf
