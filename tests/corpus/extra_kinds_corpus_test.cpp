// The game's files that hold the camera, the angular dashpots, the point-to-point constraint and the
// wheel constraints: they round-trip byte for byte, and the game's documents of them compile with
// every one of those objects in the binary. Runs when GMFKIT_CORPUS names the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

struct GameFile {
  std::string_view binary;
  std::string_view document;                   // the game's own export, where there is one
  std::vector<std::string_view> decompiledAs;  // log lines the decompile must write
};

const GameFile kFiles[] = {
    {"Arenas/practice arena/practice_arena.gmf", "Arenas/practice arena/practice_arena_txt.gmf",
     {"Decompiled CAMERA Camera01"}},
    {"Arenas/flextop/flextop.gmf", "Arenas/flextop/flextop_txt.gmf",
     {"Decompiled GMID_AngularDashpot Dashpot01", "Decompiled GMID_AngularDashpot Dashpot02",
      "Decompiled GMID_ConstraintSolver CSolver01.Point-Point01"}},
    {"Components/carsteering/carsteering1.gmf", "",
     {"Decompiled GMID_ConstraintSolver CSolver01.Carwheel01", "Decompiled GMID_ConstraintSolver CSolver01.Carwheel02"}},
    {"Components/carsteering/carsteering2.gmf", "",
     {"Decompiled GMID_ConstraintSolver CSolver01.Carwheel01", "Decompiled GMID_ConstraintSolver CSolver01.Carwheel02"}},
    {"Components/carsteering/carsteering3.gmf", "",
     {"Decompiled GMID_ConstraintSolver CSolver01.Carwheel01", "Decompiled GMID_ConstraintSolver CSolver01.Carwheel02"}},
};

void PrintTo(const GameFile& f, std::ostream* os) { *os << f.binary; }

// A file that stops on a specified kind this build does not read yet waits for that kind's module;
// a stop anywhere else (one of ours, or bytes that are no header, as after a misread) is a failure.
bool isSpecifiedKind(const ChunkHeader& h) {
  using namespace header;
  for (const ChunkHeader& k : {Material, TextureList, Texture, GeomObject, Mesh, Light, Attachment, HavokSimObject,
                               HavokRBCollection, HavokRigidBodyList, HavokRigidBody, HavokDisabledPairs,
                               HavokConstraintSolver, HavokConstraintList, HavokHinge}) {
    if (h == k) return true;
  }
  return false;
}

bool logHas(const LineLog& log, std::string_view line) {
  return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

class ExtraKindsCorpus : public testing::TestWithParam<GameFile> {};

TEST_P(ExtraKindsCorpus, BinaryRoundTripsAndDocumentCompiles) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  const GameFile& file = GetParam();
  const Bytes data = readWholeFile(dir / file.binary);
  ASSERT_FALSE(data.empty()) << file.binary;

  LineLog log;
  const DecompileResult d = decompileBinary(data, log, standardKinds());
  if (d.status != DecompileStatus::Successful) {
    const std::string where = std::string(file.binary) + " stops at byte " + std::to_string(d.stopOffset) + ": " +
                              log.lines[log.lines.size() - 2];
    ChunkHeader h;
    if (d.stopOffset + 8 <= data.size()) h = ChunkHeader::from(std::string_view(data).substr(d.stopOffset, 8));
    if (isSpecifiedKind(h)) GTEST_SKIP() << where;
    FAIL() << where;
  }
  for (std::string_view line : file.decompiledAs) EXPECT_TRUE(logHas(log, line)) << line;
  const CompileResult back = compileDocument(d.document, log, standardKinds());
  ASSERT_TRUE(back.ok) << back.errorLine << ": " << back.error;
  EXPECT_TRUE(back.output == data) << file.binary << " differs at byte "
                                   << countDifferences(back.output, data, 1) - 1;

  if (file.document.empty()) return;
  LineLog compileLog;
  const CompileResult c = compileDocument(readWholeFile(dir / file.document), compileLog, standardKinds());
  ASSERT_TRUE(c.ok) << file.document << ":" << c.errorLine << ": " << c.error;
  for (const std::string& line : compileLog.lines) EXPECT_EQ(line.rfind("Could not Compile ", 0), std::string::npos) << line;
  // The compiled file holds the same objects: its decompile writes the same object lines.
  LineLog again;
  ASSERT_EQ(decompileBinary(c.output, again, standardKinds()).status, DecompileStatus::Successful);
  for (std::string_view line : file.decompiledAs) EXPECT_TRUE(logHas(again, line)) << line;
}

INSTANTIATE_TEST_SUITE_P(GameFiles, ExtraKindsCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<GameFile>& info) {
                           std::string name(fs::path(info.param.binary).stem().string());
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(
                               static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace gmf
