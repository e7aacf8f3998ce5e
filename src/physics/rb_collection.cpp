#include "physics/rb_collection.hpp"

#include <array>
#include <string>

#include "physics/collision_pairs.hpp"
#include "physics/rigid_body.hpp"

namespace gmf {

namespace {
constexpr std::string_view kListKeyword = "*GMID_HAVOK_RIGIDBODY_LIST";
constexpr std::string_view kPairsKeyword = "*GMID_HAVOK_DIS_COLLISION_PAIRS";
constexpr std::string_view kCount = "*COUNT";

// *NUM_DISABLED_PAIRS is carried as plain data: the number of pairs to convert comes from each
// pairs block itself.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = records::Value::Name},
    {.tag = "*NUM_DISABLED_PAIRS", .value = records::Value::Integer},
    {.tag = "*SOLVER_TYPE", .value = records::Value::Integer},
};

const records::Record kCollection{.keyword = "*GMID_HAVOK_RBCOLLECTION",
                                  .header = header::HavokRBCollection,
                                  .rows = kRows,
                                  .compileLog = "GMID_RBCollection",
                                  .decompileLog = "GMID_RBCollection"};

// Rigid-body lists and disabled pairs follow the flat part.
constexpr std::array<std::string_view, 2> kUntilParts{kCount, kPairsKeyword};
}  // namespace

const records::Record& rbCollectionRecord() { return kCollection; }

Bytes compileRBCollection(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  // Reading stops at a *COUNT or pairs keyword line and leaves that line unread, because the loop
  // below needs it to choose the part.
  records::Compiled record = records::compileRecord(ctx, kCollection, parent, kUntilParts);
  Payload& p = record.payload;
  // Rigid-body lists and disabled pairs in any number and order, as the game's files hold them
  // (wheels carry two lists); each is written where it stands.
  for (;;) {
    const Field f = doc.readField();
    // Only the closing bracket is compared with its blanks cut off; both block keywords must match
    // their line exactly.
    if (records::trimBlanks(f.text) == "}") break;
    const ValueLine v(doc, f);
    // The number on this outer line does not size the list. The block repeats *COUNT inside its
    // brackets, and compileRigidBodyList goes by that one.
    if (v.tag() == kCount) {
      const Field keyword = doc.readField();
      if (keyword.text != kListKeyword) {
        doc.fail(keyword.line, "expected " + std::string(kListKeyword) + " after its *COUNT line, found \"" +
                                   std::string(keyword.text) + "\"");
      }
      p.embed(compileRigidBodyList(ctx, record.name));
    } else if (f.text == kPairsKeyword) {
      p.embed(compileCollisionPairs(ctx, record.name));
    } else {
      doc.fail(f.line, "expected *COUNT, " + std::string(kPairsKeyword) + " or } in a collection, found \"" +
                           std::string(f.text) + "\"");
    }
  }
  return p.frameStoringZero(header::HavokRBCollection);
}

Bytes compileRigidBodyList(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  auto scope = doc.enter(kListKeyword);
  doc.readField();  // "{"
  Payload p;
  const ValueLine countLine(doc, doc.readField());
  appendInteger(p.bytes, countLine.integer(1));
  const int32_t bodies = countLine.count(1);
  // The list passes on the collection's name, not one of its own. With a count of 2, two body
  // chunks follow the stored number.
  for (int32_t i = 0; i < bodies; ++i) p.embed(compileRigidBody(ctx, parent));
  doc.readField();  // "}"
  return p.frameStoringZero(header::HavokRigidBodyList);
}

void decompileRBCollection(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kCollection, level);
  // The collection's end is not marked: its parts are the chunks that follow with their headers.
  for (;;) {
    // The test must leave the header unread, since the function called next opens the chunk by
    // that same header.
    if (ctx.in.atHeader(header::HavokRigidBodyList)) {
      decompileRigidBodyList(ctx, level + 1);
    } else if (ctx.in.atHeader(header::HavokDisabledPairs)) {
      decompileCollisionPairs(ctx, level + 1);
    } else {
      break;
    }
  }
  ctx.out.close(level);
}

void decompileRigidBodyList(decompiler::Context& ctx, int level) {
  records::openChunk(ctx, header::HavokRigidBodyList);
  const int32_t count = ctx.in.getInteger();
  DocumentWriter& out = ctx.out;
  // Written once in front of the block and again inside it; the compile looks for the outer line
  // to recognise a list.
  out.integer(level, kCount, count);
  out.open(level, kListKeyword);
  out.integer(level + 1, kCount, count);
  for (int32_t i = 0; i < count; ++i) decompileRigidBody(ctx, level + 1);
  out.close(level);
}

}  // namespace gmf
