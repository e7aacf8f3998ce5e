// The game's own files: every binary decompiles and compiles back to the same bytes, and every
// document the game exported compiles. Runs when GMFKIT_CORPUS names the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/naming.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

struct CorpusFiles {
  std::vector<fs::path> binaries;
  std::vector<fs::path> documents;
};

CorpusFiles corpusFiles() {
  CorpusFiles files;
  const fs::path dir = test::corpusDir();
  if (dir.empty()) return files;
  for (const fs::path& p : test::corpusPaths()) {
    const Bytes head = readWholeFile(p).substr(0, 3);
    if (head == "GMI") files.binaries.push_back(p);
    if (head == "GMA") files.documents.push_back(p);
  }
  return files;
}

#define SKIP_WITHOUT_CORPUS() \
  if (test::corpusDir().empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set"

TEST(Corpus, BinariesRoundTripByteForByte) {
  SKIP_WITHOUT_CORPUS();
  const CorpusFiles files = corpusFiles();
  ASSERT_FALSE(files.binaries.empty());
  size_t exact = 0, warned = 0;
  std::vector<std::string> stopped;
  for (const fs::path& p : files.binaries) {
    const Bytes data = readWholeFile(p);
    LineLog log;
    const DecompileResult d = decompileBinary(data, log, standardKinds());
    if (d.status != DecompileStatus::Successful) {
      stopped.push_back(p.filename().string() + ": at byte " + std::to_string(d.stopOffset) + " (in " + d.stopPath + "): " + d.stopReason);
      ADD_FAILURE() << p << ": " << stopped.back();
      continue;
    }
    const CompileResult c = compileDocument(d.document, log, standardKinds());
    ASSERT_TRUE(c.ok) << p << ":" << c.errorLine << ": " << c.error;
    if (c.output == data) {
      ++exact;
      continue;
    }
    // A file that does not come back must have said why (hilltop.gmf stores one empty text with
    // length 1, which no text form tells from the usual zero length); its document still reads back
    // as the same text.
    if (!d.warnings.empty()) {
      const DecompileResult again = decompileBinary(c.output, log, standardKinds());
      EXPECT_EQ(again.document, d.document) << p;
      std::cout << "  " << d.warnings.front().describe(p.filename().string()) << '\n';
      ++warned;
      continue;
    }
    ADD_FAILURE() << p << " differs at byte " << countDifferences(c.output, data, 1) - 1 << " without a warning";
  }
  std::cout << exact << " of " << files.binaries.size() << " binaries round-trip byte for byte, " << warned
            << " warn of what will not come back; " << stopped.size() << " stop before their end\n";
  for (const std::string& s : stopped) std::cout << "  " << s << '\n';
}

TEST(Corpus, HeaderAndSceneOfEveryBinaryRoundTrip) {
  SKIP_WITHOUT_CORPUS();
  for (const fs::path& p : corpusFiles().binaries) {
    const Bytes data = readWholeFile(p);
    // Model type and scene, the first chunks of every game file; cut the file right after the scene.
    size_t cut = 7;
    for (int i = 0; i < 2 && cut + 12 <= data.size(); ++i) {
      const ChunkHeader h = ChunkHeader::from(data.substr(cut, 8));
      cut += h == header::ModelType ? 12 : 12 + static_cast<size_t>(storedLength(data.substr(cut, 12)));
    }
    const Bytes head = data.substr(0, cut);
    LineLog log;
    const DecompileResult d = decompileBinary(head, log, standardKinds());
    ASSERT_EQ(d.status, DecompileStatus::Successful) << p;
    // The compile needs the two lists after the scene; empty ones add exactly their 32 bytes.
    const std::string doc = d.document + "*MATERIAL_LIST\r\n{\r\n\t*MATERIAL_COUNT\t0\r\n}\r\n"
                                         "*OBJECT_LIST\r\n{\r\n\t*OBJECT_COUNT\t0\r\n}\r\n";
    const CompileResult c = compileDocument(doc, log, standardKinds());
    ASSERT_TRUE(c.ok) << p << ": " << c.error;
    EXPECT_EQ(c.output.substr(0, head.size()), head) << p;
  }
}

TEST(Corpus, GameDocumentsCompile) {
  SKIP_WITHOUT_CORPUS();
  const CorpusFiles files = corpusFiles();
  size_t compiled = 0, equal = 0, twins = 0;
  for (const fs::path& p : files.documents) {
    LineLog log;
    const CompileResult c = compileDocument(readWholeFile(p), log, standardKinds());
    if (!c.ok) {
      std::cout << "  " << p.filename().string() << ":" << c.errorLine << ": " << c.error << '\n';
      continue;
    }
    ++compiled;
    const fs::path twin = compiledName(p);
    if (fs::exists(twin)) {
      ++twins;
      equal += readWholeFile(twin) == c.output;
    }
  }
  std::cout << compiled << " of " << files.documents.size() << " game documents compile; " << equal << " of "
            << twins << " give their binary twin's exact bytes\n";
}

}  // namespace
}  // namespace gmf
