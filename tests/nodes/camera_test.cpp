#include "nodes/camera.hpp"

#include <gtest/gtest.h>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"

#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::compileFailure;
using test::compileWith;
using test::crlf;
using test::decompileWith;
using test::hex;
using test::toHex;

// The block after its keyword line, as the game writes it (a target camera, no reserved word).
constexpr std::string_view kTargetBlock =
    "{\n"
    "\t*NODE_NAME\tCam\n"
    "\t*CAMERA_TYPE\tTarget\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tCam\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 -5.5\t3.25\t12\n"
    "\t}\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tT\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 0.5\t0\t-2\n"
    "\t}\n"
    "\t*CAMERA_HITHER\t0\n"
    "\t*CAMERA_YON\t0\n"
    "\t*CAMERA_NEAR\t0.25\n"
    "\t*CAMERA_FAR\t33\n"
    "\t*CAMERA_FOV\t0.75\n"
    "\t*CAMERA_TDIST\t14\n"
    "}\n";

// Length AA = payload 174 - 4; the type word 01 stands after the first transform; the word in front
// of the six reals is the reserved one.
constexpr std::string_view kTargetBytes =
    "04 00 00 00 02 00 00 00 AA 00 00 00 04 00 00 00"
    "43 61 6D 00 11 00 00 00 02 00 00 00 38 00 00 00"
    "04 00 00 00 43 61 6D 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 B0 C0"
    "00 00 50 40 00 00 40 41 01 00 00 00 11 00 00 00"
    "02 00 00 00 36 00 00 00 02 00 00 00 54 00 00 00"
    "80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "80 3F 00 00 00 3F 00 00 00 00 00 00 00 C0 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 80 3E 00 00"
    "04 42 00 00 40 3F 00 00 60 41";

std::string withLines(std::string_view block, std::string_view from, std::string_view to) {
  std::string s(block);
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(Camera, CompilesToTheGameLayoutAndBack) {
  test::expectBothWays({compileCamera, decompileCamera}, "*CAMERA\n" + std::string(kTargetBlock), hex(kTargetBytes),
                       "Compiled CAMERA Cam", "Decompiled CAMERA Cam");
}

TEST(Camera, KeepsOtherTypesAndTheReservedWord) {
  // Type 0 and a reserved word of 1.5 (3F C0 00 00): both come back as lines of their own.
  const std::string block =
      withLines(withLines(kTargetBlock, "\t*CAMERA_TYPE\tTarget\n", "\t*CAMERA_TYPE\t0\n"), "\t*CAMERA_HITHER",
                "\t*CAMERA_RESERVED\t1.5\n\t*CAMERA_HITHER");
  Bytes expected = hex(kTargetBytes);
  expected[0x58] = 0;                                    // the type word
  expected.replace(0x9E, 4, hex("00 00 C0 3F"));          // the reserved word
  const Bytes bytes = compileWith(compileCamera, crlf(block));
  EXPECT_EQ(toHex(bytes), toHex(expected));
  EXPECT_EQ(decompileWith(decompileCamera, bytes), crlf("*CAMERA\n" + block));
}

TEST(Camera, ReadsTheGameDocumentsNumbers) {
  // Six-decimal reals and an empty name written "(null)", as the game's export has them.
  const std::string block = withLines(withLines(kTargetBlock, "\t*CAMERA_FAR\t33\n", "\t*CAMERA_FAR\t33.000000\n"),
                                      "{\n\t*NODE_NAME\tCam\n", "{\n\t*NODE_NAME\t(null)\n");
  Bytes expected = hex(kTargetBytes);
  expected.replace(12, 8, hex("00 00 00 00"));           // the empty name
  expected.replace(8, 4, hex("A6 00 00 00"));            // four bytes shorter
  EXPECT_EQ(toHex(compileWith(compileCamera, crlf(block))), toHex(expected));
}

TEST(Camera, MalformedLinesNameTheirLine) {
  // A value after a blank instead of a TAB, on line 22 ("*CAMERA_NEAR").
  const auto failure = compileFailure(compileCamera,
                                      crlf(withLines(kTargetBlock, "*CAMERA_NEAR\t", "*CAMERA_NEAR ")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->line, 22u);
  EXPECT_NE(failure->message.find("*CAMERA_NEAR"), std::string::npos) << failure->message;

  // The document ends inside the block.
  const std::string cut(kTargetBlock.substr(0, kTargetBlock.find("\t*CAMERA_FOV")));
  EXPECT_TRUE(compileFailure(compileCamera, crlf(cut)));
}

TEST(Camera, IsAnObjectOfTheObjectList) {
  // The block one level deeper, as an item of the list.
  std::string object = "\t*CAMERA\n\t";
  for (char c : kTargetBlock) {
    object.push_back(c);
    if (c == '\n') object.push_back('\t');
  }
  object.pop_back();
  const std::string document = crlf(
      "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n\t*SCENE_FILENAME\ta\n"
      "\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n"
      "\t*SCENE_BACKGROUND_STATIC\t0x000000\n\t*SCENE_AMBIENT_STATIC\t0xFFFFFF\n}\n"
      "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n}\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n" + object + "}\n");
  LineLog log;
  const CompileResult c = compileDocument(document, log, standardKinds());
  ASSERT_TRUE(c.ok) << c.errorLine << ": " << c.error;
  EXPECT_NE(c.output.find(hex(kTargetBytes)), Bytes::npos);
  const DecompileResult d = decompileBinary(c.output, log, standardKinds());
  EXPECT_EQ(d.status, DecompileStatus::Successful);
  EXPECT_EQ(d.document, document);

  // A malformed line names the blocks it stands in.
  std::string broken = document;
  broken.replace(broken.find("*CAMERA_FOV\t"), 12, "*CAMERA_FOV ");
  const CompileResult f = compileDocument(broken, log, standardKinds());
  ASSERT_FALSE(f.ok);
  EXPECT_EQ(f.errorLine, 45u);
  EXPECT_EQ(f.error, "expected a TAB and a value after *CAMERA_FOV (in *OBJECT_LIST > *CAMERA \"Cam\")");
}

TEST(Camera, EveryTruncationStopsTheDecompile) {
  const Bytes bytes = hex(kTargetBytes);
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decompileWith(decompileCamera, bytes.substr(0, n)), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
