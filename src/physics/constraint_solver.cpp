#include "physics/constraint_solver.hpp"

#include <string>

#include "core/lists.hpp"
#include "physics/fields.hpp"

namespace gmf {

namespace {

constexpr std::string_view kListKeyword = "*GMID_HAVOK_CONSTRAINT_LIST";

const ConstraintKind* kindByKeyword(std::string_view keyword) {
  for (const ConstraintKind& k : constraintKinds())
    if (k.keyword == keyword) return &k;
  return nullptr;
}

const ConstraintKind* kindByHeader(const ChunkHeader& h) {
  for (const ConstraintKind& k : constraintKinds())
    if (k.header == h) return &k;
  return nullptr;
}

// The constraints of every list block of one solver, merged: the binary form holds one list only.
struct Constraints {
  int32_t count = 0;
  Bytes chunks;
};

// One list block, from its "{" line through its "}" line. A block of a kind no row reads is passed
// over with the object list's "Could not Compile " line and is not counted.
void read_ObjectGMIDHavokConstraintList(compiler::Context& frF, std::string_view solverName, Constraints& into) {
  auto scope = frF.doc.enter(kListKeyword);
  physics::readTrimmedField(frF.doc);  // "{"
  const ValueLine countLine(frF.doc, physics::readTrimmedField(frF.doc));
  const int32_t items = countLine.count(1);
  for (int32_t i = 0; i < items; ++i) {
    const Field keyword = physics::readTrimmedField(frF.doc);
    auto itemScope = frF.doc.enter(keyword.text);
    if (const ConstraintKind* kind = kindByKeyword(keyword.text)) {
      into.chunks += kind->compile(frF, solverName);
      ++into.count;
    } else {
      frF.log.add("Could not Compile " + std::string(keyword.text));
      compiler::read_ObjectSkip(frF);
    }
  }
  physics::readTrimmedField(frF.doc);  // "}"
}

}  // namespace

Bytes compiler::read_ObjectGMIDHavokConstraint(Context& frF, std::string_view) {
  physics::readTrimmedField(frF.doc);  // "{"
  Payload p;
  const ValueLine nameLine(frF.doc, physics::readTrimmedField(frF.doc));
  const std::string_view name = nameLine.name(1);
  appendString(p.bytes, name);
  frF.log.add("Compiled ConstraintSolver " + std::string(name));
  const ValueLine threshold(frF.doc, physics::readTrimmedField(frF.doc));
  appendFloat(p.bytes, threshold.real(1));
  const ValueLine collection(frF.doc, physics::readTrimmedField(frF.doc));
  appendString(p.bytes, collection.name(1));

  Constraints constraints;
  for (Field f = physics::readTrimmedField(frF.doc); f.text != "}"; f = physics::readTrimmedField(frF.doc)) {
    read_ObjectGMIDHavokConstraintList(frF, name, constraints);
  }
  // The decompile reads a list only after a positive number, so an empty list is no list at all.
  appendInteger(p.bytes, constraints.count);
  if (constraints.count > 0) {
    Payload list;
    appendInteger(list.bytes, constraints.count);
    list.bytes += constraints.chunks;
    p.embed(list.frameWithLength(header::HavokConstraintList, 0));
  }
  return p.frameWithLength(header::HavokConstraintSolver, 0);
}

void decompiler::read_ObjectHavokConstraintSolver(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const std::string_view name = frF.in.getString();
  const float threshold = frF.in.getFloat();
  const std::string_view collection = frF.in.getString();
  const int32_t constraints = frF.in.getInteger();
  const std::string shownName(name.empty() ? "(null)" : name);
  frF.log.add("Decompiled GMID_ConstraintSolver " + shownName);

  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GMID_HAVOK_CONSTRAINTSOLVER");
  // These lines are read back trimmed.
  out.checkTrimmed("*NODE_NAME", name);
  out.checkTrimmed("*RB_COLLECTION_NAME", collection);
  out.name(preTabNum + 1, "*NODE_NAME", name);
  out.real(preTabNum + 1, "*THRESHOLD", threshold);
  out.name(preTabNum + 1, "*RB_COLLECTION_NAME", collection);
  // The compile stores the number of constraints it read, in the solver and in the list alike.
  const std::string where = out.place().empty() ? std::string() : " in " + out.place();
  if (constraints < 0) out.note("the solver's negative count of constraints" + where);
  if (constraints > 0) {
    ChunkHeader h;
    if (!frF.in.peekHeader(h)) throw UnexpectedEnd(frF.in.position());
    if (!(h == header::HavokConstraintList)) throw UnrecognisedChunk(frF.in.peekAvailable(8), frF.in.position());
    frF.in.getBytes(8);
    frF.in.getInteger();
    const int32_t count = frF.in.getInteger();
    if (count != constraints) out.note("the count of " + std::string(kListKeyword) + " differs from its solver's" + where);
    out.open(preTabNum + 1, kListKeyword);
    out.integer(preTabNum + 2, "*COUNT", count);
    for (int32_t i = 0; i < count; ++i) {
      // Only what a row can read is read: any other header stops the decompile here rather than
      // being taken for a hinge and reading past its data.
      if (!frF.in.peekHeader(h)) throw UnexpectedEnd(frF.in.position());
      const ConstraintKind* kind = kindByHeader(h);
      if (!kind) throw UnrecognisedChunk(frF.in.peekAvailable(8), frF.in.position());
      kind->decompile(frF, preTabNum + 2, shownName);
    }
    out.close(preTabNum + 1);
  }
  out.close(preTabNum);
}

}  // namespace gmf
