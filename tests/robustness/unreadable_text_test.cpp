// What the document form cannot carry is said in the decompile's log, naming the field and where it
// stands, so that nobody takes such a document for a faithful copy.
#include <gtest/gtest.h>

#include <algorithm>

#include "format/chunk.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"

namespace gmf {
namespace {

Bytes seed(std::string_view name) {
  for (test::Seed& s : test::seeds("binary")) {
    if (s.name == name) return std::move(s.bytes);
  }
  ADD_FAILURE() << "no seed " << name;
  return {};
}

// The seed with its first counted string `from` replaced by `to`; lengths of enclosing chunks are
// left as they were, the decompile does not use them.
Bytes withText(std::string_view name, std::string_view from, std::string_view to) {
  Bytes b = seed(name);
  const size_t at = b.find(stringToBytes(from));
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? b : b.replace(at, stringToBytes(from).size(), stringToBytes(to));
}

// The physics seed with its constraint solver's own count of constraints (3) replaced; without its
// list for a count that reads none. The solver is the file's last chunk.
Bytes withSolverCount(int32_t count) {
  Bytes b = seed("physics.gmf");
  const size_t at = b.find(header::HavokConstraintSolver.bytes()) + 12 + stringToBytes("CSolver01").size() + 4 + 4;
  b.replace(at, 4, integerToBytes(count));
  return count > 0 ? b : b.substr(0, at + 4);
}

struct Unreadable {
  const char* what;
  Bytes input;
  std::string note;  // after "the document will not read back: "
};

TEST(UnreadableText, EachTextTheDocumentCannotCarryIsNamedInTheLog) {
  const Unreadable cases[] = {
      {"TAB in a name", withText("physics.gmf", "CSolver01", "CSolver\t1"), "TAB in *NODE_NAME of object 3"},
      {"CR in a material's name", withText("materials.gmf", "Mat01", "Mat\r1"), "CR in *MATERIAL_NAME of material 1"},
      {"LF in a sub-material's name", withText("materials.gmf", "Sub1", "Sub\n"),
       "LF in *MATERIAL_NAME of material 3.1"},
      {"a stored \"(null)\"", withText("materials.gmf", "seed.max", "(null)"),
       "\"(null)\" in *SCENE_FILENAME of the scene"},
      {"a pair name with a TAB", withText("physics.gmf", "cannon", "can\tnon"),
       "TAB in *GMID_HAVOK_DIS_COLLISION_PAIRS of object 2"},
      {"a trailing blank in a constraint line", withText("physics.gmf", "CSolver01", "CSolver01 "),
       "a trailing blank in *NODE_NAME of object 3"},
      {"user data ending in CR", withText("light_attachment.gmf", "abc\r\ndef", "abc\r\ndef\r"),
       "USER DATA of object 2 holds a CR CR LF, a CR at its end or a line \"}\""},
      {"a material list's two counts", [] {
         Bytes b = seed("materials.gmf");
         // The third material's count of sub-materials says 1; its list holds 2.
         const size_t list = b.find(header::MaterialList.bytes(), b.find(header::MaterialList.bytes()) + 1);
         return b.replace(list - 4, 4, integerToBytes(1));
       }(),
       "the count of *MATERIAL_LIST differs from its material's in material 3"},
      {"a solver's two counts", withSolverCount(2), "the count of *GMID_HAVOK_CONSTRAINT_LIST differs from its solver's in object 3"},
      {"a solver's negative count", withSolverCount(-1), "the solver's negative count of constraints in object 3"},
      {"a top level out of order", seed("empty_lists.gmf") + seed("empty_lists.gmf").substr(7),
       "the top-level blocks are not in the order *MODEL_TYPE, *SCENE, *MATERIAL_LIST, *OBJECT_LIST, each at "
       "most once"},
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    LineLog log;
    const DecompileResult r = decompileBinary(c.input, log, standardKinds());
    EXPECT_EQ(r.status, DecompileStatus::Successful) << r.stopReason;
    std::vector<std::string> notes;
    std::copy_if(log.lines.begin(), log.lines.end(), std::back_inserter(notes),
                 [](const std::string& l) { return l.starts_with(kUnreadableNote); });
    EXPECT_EQ(notes, std::vector<std::string>{std::string(kUnreadableNote) + c.note});
  }
}

TEST(UnreadableText, FaithfulFilesHaveNoSuchLine) {
  for (const test::Seed& s : test::seeds("binary")) {
    LineLog log;
    decompileBinary(s.bytes, log, standardKinds());
    for (const std::string& line : log.lines) EXPECT_FALSE(line.starts_with(kUnreadableNote)) << s.name << ": " << line;
  }
}

}  // namespace
}  // namespace gmf
