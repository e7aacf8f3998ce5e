#include "physics/rb_collection.hpp"

#include <string>

#include "physics/collision_pairs.hpp"
#include "physics/fields.hpp"
#include "physics/rigid_body.hpp"

namespace gmf {

namespace {
constexpr std::string_view kListKeyword = "*GMID_HAVOK_RIGIDBODY_LIST";
constexpr std::string_view kPairsKeyword = "*GMID_HAVOK_DIS_COLLISION_PAIRS";
constexpr std::string_view kCount = "*COUNT";
}  // namespace

Bytes compiler::read_ObjectGMIDHavokRB(Context& frF, std::string_view) {
  frF.doc.readField();  // "{"
  Payload p;
  const ValueLine nameLine(frF.doc, frF.doc.readField());
  const std::string_view name = nameLine.name(1);
  appendString(p.bytes, name);
  frF.log.add("Compiled GMID_RBCollection " + std::string(name));
  for (int i = 0; i < 2; ++i) {  // "*NUM_DISABLED_PAIRS", "*SOLVER_TYPE"
    const ValueLine v(frF.doc, frF.doc.readField());
    appendInteger(p.bytes, physics::strictInteger(frF.doc, v.line(), v.at(1), v.tag()));
  }

  // Rigid-body lists and disabled pairs in any number and order, as the game's files hold them
  // (wheels carry two lists); each is written where it stands.
  for (;;) {
    const Field f = frF.doc.readField();
    if (f.text == "}") break;
    const ValueLine v(frF.doc, f);
    if (v.tag() == kCount) {
      frF.doc.readField();  // the list's keyword line
      p.embed(read_ObjectGMIDHavokRBList(frF, name));
    } else if (f.text == kPairsKeyword) {
      p.embed(read_ObjectGMIDHavokCollisionPairs(frF, name));
    } else {
      frF.doc.fail(f.line, "expected *COUNT, " + std::string(kPairsKeyword) + " or } in a collection, found \"" +
                               std::string(f.text) + "\"");
    }
  }
  return p.frameWithLength(header::HavokRBCollection, 0);
}

Bytes compiler::read_ObjectGMIDHavokRBList(Context& frF, std::string_view parent) {
  auto scope = frF.doc.enter(kListKeyword);
  frF.doc.readField();  // "{"
  Payload p;
  const ValueLine countLine(frF.doc, frF.doc.readField());
  appendInteger(p.bytes, countLine.integer(1));
  const int32_t bodies = countLine.count(1);
  for (int32_t i = 0; i < bodies; ++i) p.embed(read_ObjectGMIDHavokRBItem(frF, parent));
  frF.doc.readField();  // "}"
  return p.frameWithLength(header::HavokRigidBodyList, 0);
}

void decompiler::read_ObjectHavokRBCollection(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const std::string_view name = frF.in.getString();
  const int32_t disabledPairs = frF.in.getInteger();
  const int32_t solverType = frF.in.getInteger();
  frF.log.add("Decompiled GMID_RBCollection " + std::string(name.empty() ? "(null)" : name));

  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GMID_HAVOK_RBCOLLECTION");
  out.name(preTabNum + 1, "*NODE_NAME", name);
  out.integer(preTabNum + 1, "*NUM_DISABLED_PAIRS", disabledPairs);
  out.integer(preTabNum + 1, "*SOLVER_TYPE", solverType);
  // The collection's end is not marked: its parts are the chunks that follow with their headers.
  for (;;) {
    if (frF.in.atHeader(header::HavokRigidBodyList)) {
      read_ObjectHavokRBList(frF, preTabNum + 1);
    } else if (frF.in.atHeader(header::HavokDisabledPairs)) {
      read_ObjectHavokRBCollisionPairs(frF, preTabNum + 1);
    } else {
      break;
    }
  }
  out.close(preTabNum);
}

void decompiler::read_ObjectHavokRBList(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const int32_t count = frF.in.getInteger();
  DocumentWriter& out = frF.out;
  out.integer(preTabNum, kCount, count);
  out.open(preTabNum, kListKeyword);
  out.integer(preTabNum + 1, kCount, count);
  for (int32_t i = 0; i < count; ++i) read_ObjectHavokRBItem(frF, preTabNum + 1);
  out.close(preTabNum);
}

}  // namespace gmf
