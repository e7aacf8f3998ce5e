#include "nodes/geom_object.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "convert/lists.hpp"
#include "nodes/corpus_chunks.hpp"
#include "nodes/mesh_fixtures.hpp"

namespace gmf::test {
namespace {

TEST(GeomObject, TriangleCompilesToItsBytes) {
  LineLog log;
  const Bytes bytes = compileWith(compileGeomObject, afterKeyword(kTriangleObject), &log);
  EXPECT_EQ(toHex(bytes), toHex(kTriangleChunk));
  EXPECT_EQ(log.lines, std::vector<std::string>{"Compiled GEO Tri"});
}

TEST(GeomObject, TriangleDecompilesToItsText) {
  LineLog log;
  EXPECT_EQ(decompileWith(decompileGeomObject, kTriangleChunk, 0, &log), kTriangleObject);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Decompiled GEO Tri"});
}

TEST(GeomObject, LengthCarriesTheMeshShortfall) {
  // 12 + stored length of the object falls short of its size by exactly the mesh's 7.
  EXPECT_EQ(shortfall(kTriangleChunk), 7);
  EXPECT_EQ(storedLength(kTriangleChunk), 218);
}

// The object's own head: name, parent and shading, each as text and as the bytes after the header.
struct HeadCase {
  const char* what;
  std::string lines;  // the lines between "{" and "*NODE_TM"
  const char* bytes;  // the payload up to the node transform
};

TEST(GeomObject, HeadFieldsBothWays) {
  const HeadCase cases[] = {
      {"parent line only when the parent has a name", "\t*NODE_NAME\tTri\n\t*NODE_PARENT\tBase\n\t*NODE_SHADEVERTS\t1\n",
       "04 00 00 00 54 72 69 00 05 00 00 00 42 61 73 65 00 01"},
      {"the whole byte range of shading", "\t*NODE_NAME\tTri\n\t*NODE_SHADEVERTS\t255\n",
       "04 00 00 00 54 72 69 00 00 00 00 00 FF"},
      {"an empty name is (null) both ways", "\t*NODE_NAME\t(null)\n\t*NODE_SHADEVERTS\t0\n", "00 00 00 00 00 00 00 00 00"},
  };
  const std::string standard = "\t*NODE_NAME\tTri\n\t*NODE_SHADEVERTS\t1\n";
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = edited(kTriangleObject, crlf(standard), crlf(c.lines));
    const Bytes head = hex(c.bytes);
    const Bytes bytes = compileWith(compileGeomObject, afterKeyword(text));
    EXPECT_EQ(toHex(bytes.substr(12, head.size())), toHex(head));
    EXPECT_EQ(decompileWith(decompileGeomObject, bytes), text);
  }
}

TEST(GeomObject, ShadingIsAWholeNumber) {
  const std::string text = edited(kTriangleObject, "SHADEVERTS\t1", "SHADEVERTS\t2.5");
  const auto failure = compileFailure(compileGeomObject, afterKeyword(text));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "*NODE_SHADEVERTS takes an integer, not 2.5");
}

TEST(GeomObject, ShadingOutsideOneByteIsMalformed) {
  for (const char* value : {"256", "-1"}) {
    const std::string text = edited(kTriangleObject, "SHADEVERTS\t1", std::string("SHADEVERTS\t") + value);
    const auto failure = compileFailure(compileGeomObject, afterKeyword(text));
    ASSERT_TRUE(failure) << value;
    EXPECT_EQ(failure->line, 3u);
    EXPECT_NE(failure->message.find(std::string("value ") + value + " out of range (0 to 255)"), std::string::npos)
        << failure->message;
  }
}

TEST(GeomObject, DispatchedByTheObjectList) {
  // Indented one level, as the object list writes its objects.
  std::string object;
  for (size_t at = 0; at < kTriangleObject.size();) {
    const size_t end = kTriangleObject.find('\n', at) + 1;
    object.push_back('\t');
    object.append(kTriangleObject, at, end - at);
    at = end;
  }
  const std::string list = crlf("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n") + object + crlf("}\n");
  const Bytes bytes = compileWith(compiler::compileObjectList, afterKeyword(list));
  EXPECT_EQ(toHex(bytes.substr(16)), toHex(kTriangleChunk));
  // The list counts 4 + 12 + the object's stored length.
  EXPECT_EQ(storedLength(bytes), 4 + 12 + 218);
  EXPECT_EQ(decompileWith(decompiler::decompileObjectList, bytes), list);
}

TEST(GeomObject, EveryTruncationStopsAtTheEndOfTheData) {
  for (size_t n = 0; n < kTriangleChunk.size(); ++n) {
    BinaryReader in(std::string_view(kTriangleChunk).substr(0, n));
    DocumentWriter out;
    NullLog log;
    decompiler::Context ctx{in, out, log, standardKinds()};
    EXPECT_THROW(decompileGeomObject(ctx, 0), UnexpectedEnd) << n << " bytes";
  }
}

// Every geometry object of a binary, in order: its header, with a node transform after the object's
// name, parent name and shading byte (which rules out header bytes standing inside other data).
std::vector<CorpusChunk> geometryObjects(const std::filesystem::path& file) {
  std::vector<CorpusChunk> found;
  const Bytes data = readWholeFile(file);
  const std::string_view all(data);
  const Bytes want = header::GeomObject.bytes();
  const auto stringEnd = [&](size_t at) -> size_t {  // the offset after a counted string, or npos
    if (all.size() - at < 4) return Bytes::npos;
    const auto n = static_cast<uint32_t>(bytesToInteger(all.substr(at, 4)));
    return n <= all.size() - at - 4 ? at + 4 + n : Bytes::npos;
  };
  for (size_t at = data.find(want); at != Bytes::npos; at = data.find(want, at + 1)) {
    const size_t parent = all.size() - at >= 16 ? stringEnd(at + 12) : Bytes::npos;
    const size_t shading = parent == Bytes::npos ? Bytes::npos : stringEnd(parent);
    if (shading == Bytes::npos || all.substr(shading + 1, 8) != header::NodeTM.bytes()) continue;
    BinaryReader in(all.substr(at));
    DocumentWriter out;
    NullLog log;
    decompiler::Context ctx{in, out, log, standardKinds()};
    decompileGeomObject(ctx, 1);
    found.push_back({file, data.substr(at, in.position()), out.text()});
  }
  return found;
}

// Every geometry object of the corpus' binaries round-trips, compiled by the length rule its file
// follows. Every object of the game's own documents compiles; where a document is an export of its
// binary's model (the same objects, by name and order) the objects are held against the binary's.
// Some exports are older than their binaries and hold other objects: those are counted apart.
TEST(GeomObject, CorpusObjectsRoundTripAndDocumentsCompile) {
  const auto files = corpusBinaries();
  if (files.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t chunks = 0, channels = 0, blocks = 0, sameLayout = 0, otherModels = 0, otherBlocks = 0, neitherRule = 0;
  for (const auto& file : files) {
    const auto found = geometryObjects(file);
    const std::optional<LengthRule> rule = lengthRuleOf(file);
    if (!rule && !found.empty()) {
      ++neitherRule;
      std::cout << "  " << file << ": its stored lengths follow neither rule; its objects are not compared\n";
    }
    for (const auto& c : found) {
      ++chunks;
      channels += c.text.find("*MESH_MAPPINGCHANNEL") != std::string::npos;
      if (!rule) continue;
      const LengthRuleScope lengths(*rule);
      EXPECT_EQ(toHex(compileWith(compileGeomObject, afterKeyword(c.text))), toHex(c.bytes)) << file;
    }
    const auto document = twinDocument(file);
    if (!std::filesystem::exists(document)) continue;
    const auto texts = documentBlocks(document, "*GEOMOBJECT");
    std::vector<std::string> binaryTexts;
    for (const auto& c : found) binaryTexts.push_back(c.text);
    const bool sameModel = objectNames(texts) == objectNames(binaryTexts);
    if (!sameModel) {
      ++otherModels;
      otherBlocks += texts.size();
      std::cout << "  " << document.filename().string() << " holds other objects than its binary (" << texts.size()
                << " against " << found.size() << "): compiled, not compared\n";
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      ++blocks;
      const auto failure = compileFailure(compileGeomObject, texts[i]);
      ASSERT_FALSE(failure) << document << ":" << failure->line << ": " << failure->message;
      if (!sameModel) continue;
      // The game's six-decimal reals differ in their last bits, and a few of its documents lack lists
      // their binaries hold; where the content agrees, the layout and every length do.
      const LengthRuleScope lengths(rule.value_or(LengthRule::Game));
      const Bytes compiled = compileWith(compileGeomObject, texts[i]);
      sameLayout += compiled.size() == found[i].bytes.size() && storedLength(compiled) == storedLength(found[i].bytes);
    }
  }
  EXPECT_GT(chunks, 0u);
  std::cout << chunks << " geometry objects (" << channels << " with mapping channels) round-tripped"
            << (neitherRule > 0 ? " but those of " + std::to_string(neitherRule) + " files of neither length rule" : "")
            << ", " << blocks << " document objects compiled, " << blocks - otherBlocks << " of them held against their binary's, "
            << sameLayout << " to their binary's sizes and lengths; " << otherModels
            << " documents are of other models than their binaries (" << otherBlocks << " objects)\n";
}

}  // namespace
}  // namespace gmf::test
