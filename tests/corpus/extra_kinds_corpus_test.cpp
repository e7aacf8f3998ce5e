// The game's files that hold the camera, the angular dashpots, the point-to-point constraint and the
// wheel constraints: they round-trip byte for byte, and the game's documents of them compile with
// every one of those objects in the binary. Runs when GMFKIT_CORPUS names the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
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

bool logHas(const LineLog& log, std::string_view line) {
  return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

// The file of the corpus whose path ends in `relative` (the game's layout), or empty.
fs::path inCorpus(std::string_view relative) {
  const std::string tail = fs::path(relative).lexically_normal().generic_string();
  for (const fs::path& p : test::corpusPaths()) {
    const std::string path = p.lexically_normal().generic_string();
    if (path.ends_with("/" + tail)) return p;
  }
  return {};
}

class ExtraKindsCorpus : public testing::TestWithParam<GameFile> {};

TEST_P(ExtraKindsCorpus, BinaryRoundTripsAndDocumentCompiles) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  const GameFile& file = GetParam();
  // The folder may hold other files than these, or hold them in a folder of the game's layout below it.
  const fs::path binary = inCorpus(file.binary);
  if (binary.empty()) GTEST_SKIP() << file.binary << " is not in " << dir;
  const Bytes data = readWholeFile(binary);
  ASSERT_FALSE(data.empty()) << file.binary;

  LineLog log;
  const DecompileResult d = decompileBinary(data, log, standardKinds());
  ASSERT_EQ(d.status, DecompileStatus::Successful)
      << file.binary << " stops at byte " << d.stopOffset << " (in " << d.stopPath << "): " << d.stopReason;
  for (std::string_view line : file.decompiledAs) EXPECT_TRUE(logHas(log, line)) << line;
  const CompileResult back = compileDocument(d.document, log, standardKinds());
  ASSERT_TRUE(back.ok) << back.errorLine << ": " << back.error;
  EXPECT_TRUE(back.output == data) << file.binary << " differs at byte " << countDifferences(back.output, data, 1) - 1;

  if (file.document.empty()) return;
  const fs::path document = binary.parent_path() / fs::path(file.document).filename();
  if (!fs::exists(document)) GTEST_SKIP() << file.document << " is not in " << dir;
  LineLog compileLog;
  const CompileResult c = compileDocument(readWholeFile(document), compileLog, standardKinds());
  ASSERT_TRUE(c.ok) << file.document << ":" << c.errorLine << ": " << c.error;
  for (const std::string& line : compileLog.lines) {
    EXPECT_EQ(line.rfind("Could not Compile ", 0), std::string::npos) << line;
  }
  // The compiled file holds the same objects: its decompile writes the same object lines.
  LineLog again;
  ASSERT_EQ(decompileBinary(c.output, again, standardKinds()).status, DecompileStatus::Successful);
  for (std::string_view line : file.decompiledAs) EXPECT_TRUE(logHas(again, line)) << line;
}

INSTANTIATE_TEST_SUITE_P(GameFiles, ExtraKindsCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<GameFile>& info) {
                           std::string name = fs::path(info.param.binary).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace gmf
