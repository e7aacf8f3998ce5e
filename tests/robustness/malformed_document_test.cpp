// Every kind of malformed document stops the compile with "path:line: message", naming the block
// and what was expected, and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/compiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

std::string geometryDocument() {
  for (const test::Seed& s : test::seeds("document")) {
    if (s.name == "geometry_txt.gmf") return s.bytes;
  }
  ADD_FAILURE() << "no geometry seed";
  return {};
}

std::string edited(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Malformed {
  const char* what;
  std::string document;
  std::string report;  // after "path:"
};

TEST(MalformedDocument, EachCaseIsReportedWithItsLineAndBlock) {
  const std::string base = geometryDocument();
  const size_t afterCount = base.find("*MATERIAL_COUNT\t1\r\n") + 19;
  const Malformed cases[] = {
      {"document ends early", base.substr(0, afterCount), "16: document ends inside *MATERIAL_LIST"},
      {"value line without its TAB part", edited(base, "*SCENE_FIRSTFRAME\t0", "*SCENE_FIRSTFRAME 0"),
       "7: expected a TAB and a value after *SCENE_FIRSTFRAME (in *SCENE)"},
      {"integer out of range", edited(base, "*SCENE_LASTFRAME\t100", "*SCENE_LASTFRAME\t4294967296"),
       "8: integer 4294967296 out of range (in *SCENE)"},
      {"over-long colour", edited(base, "0x191919", "0x1919191"),
       "12: colour 0x1919191 has more than six hex digits (in *SCENE)"},
      {"byte value beyond 255", edited(base, "*NODE_SHADEVERTS\t1", "*NODE_SHADEVERTS\t256"),
       "42: value 256 out of range (0 to 255) (in *OBJECT_LIST > *GEOMOBJECT)"},
      {"list count beyond 32,767", edited(base, "*MATERIAL_COUNT\t1", "*MATERIAL_COUNT\t32768"),
       "16: count 32768 out of range (-32768 to 32767) (in *MATERIAL_LIST)"},
      {"unbalanced braces in a skipped object",
       edited(base.substr(0, base.size() - 3), "*OBJECT_COUNT\t2", "*OBJECT_COUNT\t3") +
           "\t*MYSTERY\r\n\t{\r\n\t\t*PART\r\n\t\t{\r\n\t}\r\n",
       "164: *PART is not closed: the } at line 166 stands at the level of an enclosing block "
       "(in *OBJECT_LIST > *MYSTERY)"},
      {"text after the object list", base + "*SCENE\r\n", "163: text after the end of the object list: *SCENE"},
  };
  const fs::path dir = fs::temp_directory_path() / ("gmfkit-malformed-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path src = dir / "case_txt.gmf";
    std::ofstream(src, std::ios::binary) << c.document;
    LineLog log;
    const FileOutcome o = compileFile(src, dir / "case.gmf", log, standardKinds());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, src.string() + ":" + c.report);
    EXPECT_FALSE(fs::exists(dir / "case.gmf"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gmf
