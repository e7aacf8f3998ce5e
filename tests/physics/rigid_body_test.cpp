/*
 * Checks the rigid body record against the shared body fixture, then changes single lines of it to
 * probe geometry codes, "(null)" names and byte-sized switches. The text goes in with its keyword
 * line, so reported line numbers count that line as 1. Results are checked at byte offsets that
 * depend on the lengths of the names before them.
 */
#include "physics/rigid_body.hpp"

#include <gtest/gtest.h>

#include "havok_fixtures.hpp"

namespace gmf::test {
namespace {


// Builds the context by hand to pass a collection name, which the compile log puts before the
// body's name. Without a log from the caller, the lines go to a local one and are dropped.
Bytes compileBody(std::string_view text, LineLog* log = nullptr) {
  LineLog own;
  std::vector<std::string> skipped;
  DocumentReader doc(text);
  compiler::Context ctx{doc, log ? *log : own, standardKinds(), skipped};
  return compileRigidBody(ctx, "RBCollection01");
}

// The TAB after the tag is part of the search, and the first match wins: *NODE_NAME therefore
// means the body's own name, not the one in its transform.
std::string withLine(std::string_view tag, std::string_view value) {
  std::string text = havok::bodyText();
  const size_t at = text.find(std::string(tag) + "\t");
  text.replace(at, text.find('\n', at) - at, std::string(tag) + "\t" + std::string(value));
  return crlf(text);
}

TEST(HavokRigidBody, CompilesAndDecompilesTheFixture) {
  LineLog log;
  EXPECT_EQ(toHex(compileBody(crlf(havok::bodyText()), &log)), toHex(hex(havok::bodyHex())));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled GMID_RB RBCollection01.body"}));
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileRigidBody, hex(havok::bodyHex()), 3, &log),
            crlf(havok::indent(havok::bodyText(), 3)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompiled GMID_RBCollection.RigidBody body"}));
}

TEST(HavokRigidBody, EveryGeometryTypeKeepsItsCode) {
  const struct {
    std::string_view text;
    int32_t code;
  } cases[] = {{"Standard", 0}, {"Plane", 1}, {"3", 3}, {"-1", -1}, {"2147483647", 2147483647}};
  // The record ends with the geometry code and the number of children, 4 bytes each, so the code
  // starts 8 bytes before the end.
  const size_t at = hex(havok::bodyHex()).size() - 8;
  for (const auto& c : cases) {
    const Bytes bytes = compileBody(withLine("*HAVOK_GEO_TYPE", c.text));
    EXPECT_EQ(toHex(bytes.substr(at, 4)), toHex(integerToBytes(c.code))) << c.text;
    EXPECT_EQ(havokGeoTypeName(c.code), c.text);
  }
  const auto failure = compileFailure(
      [](compiler::Context& ctx, std::string_view) { return compileRigidBody(ctx, ""); },
      withLine("*HAVOK_GEO_TYPE", "Sphere"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->line, 23u);
  EXPECT_EQ(failure->message, "unknown word \"Sphere\" on *HAVOK_GEO_TYPE (expected Standard, Plane or a decimal code) (in "
            "*GMID_HAVOK_RIGIDBODY)");
}

TEST(HavokRigidBody, NullNamesAreEmpty) {
  // The body's own name follows the same rule as its proxies.
  std::string text = withLine("*NODE_NAME", "(null)");
  // 24 is the length of the text replaced: 20 for the tag, 1 for the TAB and 3 for "box".
  text.replace(text.find("*GEOMETRY_PROXY_NAME\tbox"), 24, "*GEOMETRY_PROXY_NAME\t(null)");
  const Bytes bytes = compileBody(text);
  EXPECT_EQ(toHex(bytes.substr(12, 4)), "00 00 00 00");
  // An empty name is just a zero length, with no terminating byte. After the 12-byte header and
  // those 4 bytes come six 4-byte values, from the mass to the simulation geometry, and then the
  // proxy name's length.
  EXPECT_EQ(toHex(bytes.substr(12 + 4 + 24, 4)), "00 00 00 00");
  EXPECT_EQ(decompileWith(decompileRigidBody, bytes, 0), text);
}

TEST(HavokRigidBody, SwitchBytes) {
  // Header 12, "body" with length and zero byte 9, six 4-byte values 24, "box" 8, then the two
  // switch bytes that come before this one.
  const size_t inactive = 12 + 9 + 24 + 8 + 2;
  // The byte is kept as written, not reduced to 0 or 1.
  EXPECT_EQ(static_cast<unsigned char>(compileBody(withLine("*INACTIVE", "2"))[inactive]), 2);
  for (const char* value : {"256", "1.5"}) {
    const auto failure = compileFailure(
        [](compiler::Context& ctx, std::string_view) { return compileRigidBody(ctx, ""); },
        withLine("*INACTIVE", value));
    ASSERT_TRUE(failure) << value;
    EXPECT_EQ(failure->line, 13u);
  }
}

}  // namespace
}  // namespace gmf::test
