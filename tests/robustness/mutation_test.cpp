// Targeted damage to small valid binaries, each with the report it must give, and the nesting limit
// of sub-materials in both directions.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "format/chunk.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

constexpr std::string_view kCut = "*** ERROR - UNEXPECTED END OF FILE ***";

Bytes seed(std::string_view name) {
  for (test::Seed& s : test::seeds("binary")) {
    // The vector from seeds() is a temporary that lives until the loop ends, so the bytes can be
    // moved out of it.
    if (s.name == name) return std::move(s.bytes);
  }
  ADD_FAILURE() << "no seed " << name;
  return {};
}

// A plain search for the first place the eight header bytes occur, not a walk over chunks, so it
// relies on no earlier payload holding the same bytes.
size_t find(std::string_view bytes, const ChunkHeader& h) {
  const size_t at = bytes.find(h.bytes());
  EXPECT_NE(at, std::string_view::npos) << h.byteList();
  return at;
}

// Overwriting in place keeps the size and the later offsets, provided the patch ends inside the
// file. The copy taken by value leaves the seed intact for the next case.
Bytes patched(Bytes b, size_t at, std::string_view with) { return b.replace(at, with.size(), with); }

struct Mutation {
  const char* name;
  // Run inside the loop under its SCOPED_TRACE, so a header that find() misses is reported with
  // the case's name. The lambdas refer to the local seeds, which must outlive the table.
  std::function<Bytes()> make;
  DecompileStatus status;
  std::string stopReason;  // for a stopped decompile
};

TEST(Mutation, EachDamageHasItsReport) {
  const Bytes lists = seed("empty_lists.gmf");
  const Bytes materials = seed("materials.gmf");
  const Bytes objects = seed("light_attachment.gmf");
  // Still fits a signed 32-bit integer, whose maximum is 2,147,483,647, so it tests a huge
  // positive count and not a negative one.
  const Bytes twoBillion = integerToBytes(2'000'000'000);
  // A count that is too large sends the reader past the real items: in the material list it meets
  // a header of another type, in the object list it reaches the end of the file. A negative count
  // reads as no items, which does no harm in an empty list but otherwise leaves the first
  // material's header, 8 0 0 0 2 0 0 0, where another chunk should start.
  const Mutation cases[] = {
      {"bad magic", [&] { return patched(lists, 0, "GMX"); }, DecompileStatus::NotBinary, ""},
      {"huge material count",
       [&] { return patched(materials, find(materials, header::MaterialList) + 12, twoBillion); },
       DecompileStatus::Stopped, "*** ERROR - COULD NOT READ TYPE 18 0 0 0 2 0 0 0 ***"},
      {"huge object count", [&] { return patched(objects, find(objects, header::ObjectList) + 12, twoBillion); },
       DecompileStatus::Stopped, std::string(kCut)},
      {"huge texture count",
       [&] { return patched(materials, find(materials, header::TextureList) + 12, twoBillion); },
       DecompileStatus::Stopped, "*** ERROR - COULD NOT READ TYPE 0 0 0 0 8 0 0 0 ***"},
      {"huge string length",
       [&] { return patched(lists, find(lists, header::Scene) + 12, test::hex("F0 FF FF FF")); },
       DecompileStatus::Stopped, std::string(kCut)},
      {"negative count of an empty list",
       [&] { return patched(lists, find(lists, header::MaterialList) + 12, integerToBytes(-5)); },
       DecompileStatus::Successful, ""},
      {"negative count before its items",
       [&] { return patched(materials, find(materials, header::MaterialList) + 12, integerToBytes(-1)); },
       DecompileStatus::Stopped, "*** ERROR - COULD NOT READ TYPE 8 0 0 0 2 0 0 0 ***"},
      {"length past the end",
       [&] { return patched(lists, find(lists, header::Scene) + 8, integerToBytes(0x7FFFFFFF)); },
       DecompileStatus::Successful, ""},
      {"unknown object header",
       [&] { return patched(objects, find(objects, header::Light), ChunkHeader{99, 1}.bytes()); },
       DecompileStatus::Stopped, "*** ERROR - COULD NOT READ TYPE 99 0 0 0 1 0 0 0 ***"},
      {"a header cut short", [&] { return lists + test::hex("01 00 00 00 00"); }, DecompileStatus::Stopped,
       "*** ERROR - COULD NOT READ TYPE 1 0 0 0 0 ***"},
  };
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    const Bytes input = m.make();
    LineLog log;
    const DecompileResult r = decompileBinary(input, log, standardKinds());
    EXPECT_EQ(r.status, m.status) << r.stopReason;
    EXPECT_EQ(r.stopReason, m.stopReason);
    // Whatever a count claims, the output stays in proportion to the file.
    EXPECT_LE(r.document.size(), 8 * input.size() + 200);
    if (m.status == DecompileStatus::NotBinary) {
      EXPECT_EQ(log.lines, std::vector<std::string>{"This is not a valid GMF binary file"});
      EXPECT_TRUE(r.document.empty());
    }
    if (m.status == DecompileStatus::Successful) {
      // Counts are kept as written; a length of neither rule is warned about, and the compile writes
      // the game's.
      const CompileResult back = compileDocument(r.document, log, standardKinds());
      // roundTripFault() also returns an empty string for a document that does not compile, so
      // this has to hold first for the next check to mean anything.
      ASSERT_TRUE(back.ok) << back.error;
      EXPECT_EQ(test::roundTripFault(input), "");
      if (std::string_view(m.name) == "length past the end") {
        EXPECT_EQ(back.output, lists);
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0].offset, find(lists, header::Scene) + 8);
        EXPECT_EQ(r.warnings[0].path, "*SCENE");
        EXPECT_EQ(r.warnings[0].message, "the stored lengths of 1 of 3 chunks follow neither the game's rule nor the "
                                         "payload rule; the compile writes the game's");
      } else {
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_EQ(back.output, input);
      }
    }
  }
}

// The promise of a clean decompile, over every one-byte change of the seeds: a decompile that succeeds
// without a warning gives a document that compiles back to exactly the changed file.
TEST(Mutation, EveryOneByteChangeStopsWarnsOrComesBack) {
  size_t changes = 0, stopped = 0, warned = 0, checked = 0, exact = 0;
  std::vector<std::string> broken;
  for (const test::Seed& seed : test::seeds("binary")) {
    for (size_t at = 0; at < seed.bytes.size(); ++at) {
      const auto original = static_cast<unsigned char>(seed.bytes[at]);
      // Zero, all bits set, and the lowest bit flipped. A byte already holding the value is
      // skipped, so 0x00 gives two changes, 0xFF and 0x01.
      for (const unsigned value : {0u, 0xFFu, original ^ 1u}) {
        if (value == original) continue;
        Bytes input = seed.bytes;
        input[at] = static_cast<char>(value);
        ++changes;
        NullLog quiet;
        DecompileResult d = decompileBinary(input, quiet, standardKinds());
        if (d.status != DecompileStatus::Successful) {
          ++stopped;
          continue;
        }
        if (!d.warnings.empty()) {
          ++warned;
          continue;
        }
        checkComesBack(d, input, d.document, standardKinds());
        if (!d.warnings.empty()) {
          ++checked;
          continue;
        }
        const CompileResult c = compileDocument(d.document, quiet, standardKinds());
        if (c.ok && c.output == input) {
          ++exact;
        } else {
          broken.push_back(seed.name + " byte " + std::to_string(at) + " (in " + d.chunks.pathAt(at) + ") = " +
                           std::to_string(value) + (c.ok ? "" : ": does not compile: " + c.error));
        }
      }
    }
  }
  for (const std::string& b : broken) ADD_FAILURE() << b;
  // A change listed in broken is in none of the four counts, so the sum falls short whenever one
  // is found.
  EXPECT_EQ(changes, stopped + warned + checked + exact);
  std::cout << "one-byte changes of the seeds: " << changes << ", " << stopped << " stop, " << warned
            << " warn as they are read, " << checked << " warn when the document is compiled back, " << exact
            << " come back byte for byte\n";
}

// Material chunks nested through their sub-material lists, `lists` material lists deep in all.
Bytes nestedMaterials(const Bytes& leaf, int lists) {
  Bytes item = leaf;
  // Works from the inside out: a pass puts the item in a list of one, and that list in a new
  // material. The outermost list is added after the loop, so 64 lists take 63 passes and a single
  // list takes none.
  for (int i = 1; i < lists; ++i) {
    Payload list;
    appendInteger(list.bytes, 1);
    list.embed(item);
    Payload material;
    // Leaves out the 12 bytes of header and length, and the last four bytes, which are the leaf's
    // own sub-material count. The 1 appended next takes that place and announces the list that
    // follows.
    material.bytes = leaf.substr(12, leaf.size() - 16);
    appendInteger(material.bytes, 1);
    material.embed(list.frame(header::MaterialList));
    item = material.frame(header::Material);
  }
  Payload top;
  appendInteger(top.bytes, 1);
  top.embed(item);
  return top.frame(header::MaterialList);
}

TEST(Mutation, SubMaterialsNestSixtyFourListsDeepAndNoDeeper) {
  const Bytes lists = seed("empty_lists.gmf");
  const Bytes materials = seed("materials.gmf");
  const size_t leafAt = find(materials, header::Material);
  const Bytes leaf = materials.substr(leafAt, 12 + static_cast<size_t>(storedLength(materials.substr(leafAt))));
  const size_t listAt = find(lists, header::MaterialList);
  // The empty list being replaced is 16 bytes long: 8 of header, 4 of length and 4 of count.
  auto file = [&](int depth) { return lists.substr(0, listAt) + nestedMaterials(leaf, depth) + lists.substr(listAt + 16); };

  LineLog log;
  const DecompileResult deepest = decompileBinary(file(kMaxMaterialDepth), log, standardKinds());
  ASSERT_EQ(deepest.status, DecompileStatus::Successful) << deepest.stopReason;
  EXPECT_EQ(test::roundTripFault(file(kMaxMaterialDepth)), "");
  const CompileResult compiled = compileDocument(deepest.document, log, standardKinds());
  ASSERT_TRUE(compiled.ok) << compiled.error;
  EXPECT_EQ(compiled.output, file(kMaxMaterialDepth));

  for (const int depth : {kMaxMaterialDepth + 1, 2000}) {
    const DecompileResult r = decompileBinary(file(depth), log, standardKinds());
    EXPECT_EQ(r.status, DecompileStatus::Stopped);
    EXPECT_EQ(r.stopReason, "*** ERROR - MATERIALS NESTED DEEPER THAN 64 LEVELS ***");
  }

  // The same limit on the compile side, at the keyword line of the list one too deep.
  std::string document = deepest.document;
  const std::string innermost = "*MATERIAL_COUNT\t0\r\n";
  // Sub-materials come last in their parent, so the last name in the document belongs to the
  // innermost material, and the new list lands inside its block.
  const size_t at = document.find("*MATERIAL_XP_TYPE", document.rfind("*MATERIAL_NAME"));
  const size_t lineEnd = document.find('\n', at) + 1;
  document.insert(lineEnd, "*MATERIAL_LIST\r\n{\r\n" + innermost + "}\r\n");
  const size_t line = 1 + static_cast<size_t>(std::count(document.begin(), document.begin() + lineEnd, '\n'));
  const CompileResult tooDeep = compileDocument(document, log, standardKinds());
  ASSERT_FALSE(tooDeep.ok);
  EXPECT_EQ(tooDeep.errorLine, line);
  EXPECT_TRUE(tooDeep.error.starts_with("materials nested deeper than 64 levels (in *MATERIAL_LIST > *MATERIAL \"Mat01\" > "))
      << tooDeep.error;
  // Written out in full, 64 repeats of "*MATERIAL_LIST > " alone would take 1088 characters.
  EXPECT_LT(tooDeep.error.size(), 300u) << "the block path is shortened";
}

}  // namespace
}  // namespace gmf
