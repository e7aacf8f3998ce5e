#include "physics/constraint_solver.hpp"

#include <array>
#include <string>

#include "convert/lists.hpp"

namespace gmf {

namespace {

constexpr std::string_view kListKeyword = "*GMID_HAVOK_CONSTRAINT_LIST";

const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = records::Value::Name},
    {.tag = "*THRESHOLD", .value = records::Value::Real},
    {.tag = "*RB_COLLECTION_NAME", .value = records::Value::Name},
};

// The solver's lines are read trimmed, as its constraints' are.
const records::Record kSolver{.keyword = "*GMID_HAVOK_CONSTRAINTSOLVER",
                              .header = header::HavokConstraintSolver,
                              .rows = kRows,
                              .trimmed = true,
                              .compileLog = "ConstraintSolver",
                              .decompileLog = "GMID_ConstraintSolver"};

constexpr std::array<std::string_view, 1> kUntilLists{kListKeyword};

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

Field readTrimmedField(DocumentReader& doc) {
  Field f = doc.readField();
  const size_t first = f.text.find_first_not_of(' ');
  f.text = first == std::string_view::npos ? std::string_view{}
                                           : f.text.substr(first, f.text.find_last_not_of(' ') - first + 1);
  return f;
}

// The constraints of every list block of one solver, merged: the binary form holds one list only.
struct Constraints {
  int32_t count = 0;
  Bytes chunks;
};

// One list block, from its "{" line through its "}" line. A block of a kind no row reads is passed
// over with the object list's "Could not Compile " line and is not counted.
void compileConstraintList(compiler::Context& ctx, std::string_view solverName, Constraints& into) {
  auto scope = ctx.doc.enter(kListKeyword);
  readTrimmedField(ctx.doc);  // "{"
  const ValueLine countLine(ctx.doc, readTrimmedField(ctx.doc));
  const int32_t items = countLine.count(1);
  for (int32_t i = 0; i < items; ++i) {
    const Field keyword = readTrimmedField(ctx.doc);
    auto itemScope = ctx.doc.enter(keyword.text);
    if (const ConstraintKind* kind = kindByKeyword(keyword.text)) {
      into.chunks += kind->compile(ctx, solverName);
      ++into.count;
    } else {
      ctx.log.add("Could not Compile " + std::string(keyword.text));
      compiler::skipObject(ctx);
    }
  }
  readTrimmedField(ctx.doc);  // "}"
}

}  // namespace

const records::Record& constraintSolverRecord() { return kSolver; }

Bytes compileConstraintSolver(compiler::Context& ctx, std::string_view parent) {
  records::Compiled record = records::compileRecord(ctx, kSolver, parent, kUntilLists);
  Payload& p = record.payload;
  Constraints constraints;
  for (Field f = readTrimmedField(ctx.doc); f.text != "}"; f = readTrimmedField(ctx.doc)) {
    if (f.text != kListKeyword) {
      ctx.doc.fail(f.line, "expected " + std::string(kListKeyword) + " or } in a solver, found \"" +
                               std::string(f.text) + "\"");
    }
    compileConstraintList(ctx, record.name, constraints);
  }
  // The decompile reads a list only after a positive number, so an empty list is no list at all.
  appendInteger(p.bytes, constraints.count);
  if (constraints.count > 0) {
    Payload list;
    appendInteger(list.bytes, constraints.count);
    list.bytes += constraints.chunks;
    p.embed(list.frameStoringZero(header::HavokConstraintList));
  }
  return p.frameStoringZero(header::HavokConstraintSolver);
}

void decompileConstraintSolver(decompiler::Context& ctx, int level) {
  DocumentWriter& out = ctx.out;
  const std::string_view name = records::decompileRecord(ctx, kSolver, level);
  const std::string shownName(name.empty() ? "(null)" : name);
  const int32_t constraints = ctx.in.getInteger();
  // The compile stores the number of constraints it read, in the solver and in the list alike.
  const std::string where = out.place().empty() ? std::string() : " in " + out.place();
  if (constraints < 0) out.note("the solver's negative count of constraints" + where);
  if (constraints > 0) {
    records::openChunk(ctx, header::HavokConstraintList);
    const int32_t count = ctx.in.getInteger();
    if (count != constraints) out.note("the count of " + std::string(kListKeyword) + " differs from its solver's" + where);
    out.open(level + 1, kListKeyword);
    out.integer(level + 2, "*COUNT", count);
    for (int32_t i = 0; i < count; ++i) {
      // Only what a row can read is read: any other header stops the decompile here rather than
      // being taken for a hinge and reading past its data.
      ChunkHeader h;
      if (!ctx.in.peekHeader(h)) throw UnexpectedEnd(ctx.in.position());
      const ConstraintKind* kind = kindByHeader(h);
      if (!kind) throw UnrecognisedChunk(ctx.in.peekAvailable(8), ctx.in.position());
      kind->decompile(ctx, level + 2, shownName);
    }
    out.close(level + 1);
  }
  out.close(level);
}

}  // namespace gmf
