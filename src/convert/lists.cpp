#include "convert/lists.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "convert/object_starts.hpp"
#include "convert/objects_ahead.hpp"
#include "files/workers.hpp"

namespace gmf {
namespace {

// Counts one more enclosing material list for as long as a list is being read.
struct DepthGuard {
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  int& depth;
};

}  // namespace
}  // namespace gmf

namespace gmf::compiler {

namespace {

// The "{" and count lines of a list: the count as written, the number of items it promises, and its line.
struct ListCount {
  int32_t written;
  int32_t items;
  size_t line;
  size_t openedAt;  // the list's keyword line
};

ListCount readCount(DocumentReader& doc, std::string_view countTag) {
  const size_t keywordLine = doc.nextLine() - 1;
  doc.open();
  const ValueLine line(doc, doc.readField());
  if (line.tag() != countTag) line.fail("expected " + std::string(countTag) + ", not " + std::string(line.tag()));
  // A negative count reads no items and is kept as written, as a decompile of such a file shows it.
  return {line.integer(), std::max(line.count(), 0), line.line(), keywordLine};
}

// Before each item: the list must not end before its count is reached.
void expectItem(DocumentReader& doc, const ListCount& count, std::string_view list, int32_t done) {
  if (doc.atEnd()) return;  // the read of the item reports the open block
  if (doc.peekField().text == "}") {
    // Read, so that a brace that closes no block is reported as that first.
    const Field next = doc.readField();
    doc.fail(count.line, "the count is " + std::to_string(count.items) + ", but " + std::string(list) +
                             " ends at line " + std::to_string(next.line) + " after " + std::to_string(done) +
                             (done == 1 ? " item" : " items"));
  }
}

// After the last item: anything but the list's "}" is an item the count does not hold.
void expectEnd(DocumentReader& doc, const ListCount& count, std::string_view list) {
  if (doc.atEnd()) doc.close(list, count.openedAt);
  if (const Field next = doc.peekField(); next.text != "}") {
    const std::string_view tag = next.text.substr(0, next.text.find_first_of("\t "));
    doc.fail(count.line, "the count is " + std::to_string(count.items) + ", but " + std::string(list) +
                             " holds more: " + std::string(tag) + " at line " + std::to_string(next.line) +
                             " is one item too many");
  }
  doc.close(list, count.openedAt);
}

// Readers that cut values out of a line without knowing its number throw ValueError; the line is the
// one just read.
template <typename Read>
Bytes readItem(Context& ctx, Read read) {
  try {
    return read();
  } catch (const ValueError& e) {
    ctx.doc.fail(ctx.doc.nextLine() - 1, e.what());
  }
}

}  // namespace

Bytes compileMaterialList(Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  if (ctx.materialDepth >= kMaxMaterialDepth) {
    doc.fail(doc.nextLine() - 1, "materials nested deeper than " + std::to_string(kMaxMaterialDepth) + " levels");
  }
  const DepthGuard depth(ctx.materialDepth);
  auto scope = doc.enter("*MATERIAL_LIST");
  const ListCount count = readCount(doc, "*MATERIAL_COUNT");
  Payload p;
  appendInteger(p.bytes, count.written);
  for (int32_t i = 0; i < count.items; ++i) {
    expectItem(doc, count, "*MATERIAL_LIST", i);
    if (!ctx.kinds.compileMaterial) doc.fail(doc.nextLine(), "materials cannot be compiled by this build");
    p.embed(readItem(ctx, [&] { return ctx.kinds.compileMaterial(ctx, parent); }));
  }
  expectEnd(doc, count, "*MATERIAL_LIST");
  return p.frame(header::MaterialList);
}

namespace {

// One object compiled on a worker from where the document's layout says it starts, with all that a
// compile in order would have given for it.
struct ObjectPart {
  std::optional<DocumentReader> doc;
  DocumentReader::Mark start;
  bool ok = false;
  Bytes bytes;
  LineLog log;
  std::vector<std::string> skipped;
  std::vector<LeftOutBlock> leftOut;
  std::vector<Warning> warnings;
};

// Compiles the objects of the list on the workers and joins them in order, as long as each one
// started exactly where the one before it ended, in the same state of the reading. Returns how many
// items were done; the caller reads the rest in order, so that an error, and everything after the
// first object that could not be taken, comes out as a compile in order gives it.
template <typename Take>
int32_t compileObjectsOnWorkers(Context& ctx, std::string_view parent, const ListCount& count, Take take) {
  DocumentReader& doc = ctx.doc;
  if (doc.atEnd()) return 0;
  const std::vector<ObjectStart> starts =
      findObjectStarts(doc.document(), doc.position(), doc.nextLine(), *ctx.workers, ctx.letGo);
  if (starts.empty() || starts.front().pos != doc.position()) return 0;
  const size_t n = std::min(starts.size(), static_cast<size_t>(count.items));
  std::vector<ObjectPart> parts(n);
  for (size_t k = 0; k < n; ++k) {
    parts[k].doc = doc.forkAt(starts[k].pos, starts[k].line);
    if (!parts[k].doc) return 0;
    parts[k].start = parts[k].doc->mark();
  }
  const LengthRule rule = lengthRule();
  // Each worker lets go of the document behind it as it reads, so that only the lines being read
  // stay resident, however far ahead of the join the workers are.
  constexpr size_t kLetGoStep = size_t{1} << 20;
  Workers::Parts run(*ctx.workers);
  for (size_t k = 0; k < n; ++k) {
    run.add([&ctx, &parts, parent, rule, k, from = starts[k].pos] {
      const LengthRuleScope lengths(rule);
      ObjectPart& part = parts[k];
      DocumentReader& own = *part.doc;
      size_t keptFrom = from;
      if (ctx.letGo) {
        own.onPassed(
            [&ctx, &keptFrom](size_t at) {
              ctx.letGo(keptFrom, at);
              keptFrom = at;
            },
            kLetGoStep);
      }
      Context c{own, part.log, ctx.kinds, part.skipped};
      c.materialDepth = ctx.materialDepth;
      c.leftOut = &part.leftOut;
      c.warnings = &part.warnings;
      try {
        part.bytes = compileObject(c, parent);
        part.ok = own.keptItsBlocks() && own.mark().braces == part.start.braces;
      } catch (const CompileError&) {
        // Read again in order, which gives the error as it stands.
      }
      if (ctx.letGo) ctx.letGo(keptFrom, own.position());
    });
  }
  for (size_t k = 0; k < n; ++k) {
    const auto i = static_cast<int32_t>(k);
    expectItem(doc, count, "*OBJECT_LIST", i);
    run.wait(k);
    ObjectPart& part = parts[k];
    if (!part.ok || !(doc.mark() == part.start)) return i;
    const bool checksAsBefore = part.doc->mark().checkIndent == part.start.checkIndent;
    doc.adopt(*part.doc);
    for (const std::string& line : part.log.lines) ctx.log.add(line);
    ctx.skipped.insert(ctx.skipped.end(), std::make_move_iterator(part.skipped.begin()),
                       std::make_move_iterator(part.skipped.end()));
    if (ctx.leftOut) ctx.leftOut->insert(ctx.leftOut->end(), part.leftOut.begin(), part.leftOut.end());
    if (ctx.warnings) ctx.warnings->insert(ctx.warnings->end(), part.warnings.begin(), part.warnings.end());
    take(std::move(part.bytes));
    ++ctx.objectsOnWorkers;
    // Moved out to be destroyed: assigning an empty part would keep the buffers' room.
    const ObjectPart spent = std::move(part);
    // The objects after this one were read as if the indentation were still checked.
    if (!checksAsBefore) return i + 1;
  }
  return static_cast<int32_t>(n);
}

}  // namespace

Bytes compileObjectList(Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  auto scope = doc.enter("*OBJECT_LIST");
  const ListCount count = readCount(doc, "*OBJECT_COUNT");
  // Built whole, or handed to the sink object by object, its header and count filled in at the end.
  Payload p;
  size_t listAt = 0;
  int64_t streamed = 0;
  if (ctx.sink) {
    listAt = ctx.sink->hole(16);
  } else {
    // The list is nearly all of a large file, and its binary is a fraction of its text. Reserved pages
    // that are never written cost nothing, and the room spares the copies of a growing buffer.
    p.bytes.reserve(doc.unread().size() / 2 + 4096);
    appendInteger(p.bytes, 0);
  }
  int32_t written = 0;
  auto take = [&](Bytes&& object) {
    if (object.empty()) return;
    ++written;
    if (!ctx.sink) {
      p.embed(std::move(object));
      return;
    }
    p.missing += shortfall(object);
    streamed += static_cast<int64_t>(object.size());
    ctx.sink->write(object);
  };
  int32_t i = 0;
  if (ctx.workers && ctx.workers->threads() > 1 && count.items > 1) {
    i = compileObjectsOnWorkers(ctx, parent, count, take);
  }
  for (; i < count.items; ++i) {
    expectItem(doc, count, "*OBJECT_LIST", i);
    take(compileObject(ctx, parent));
  }
  // The count is what the list holds: a skipped object is not counted. A count that reads no
  // items at all is kept as written.
  const Bytes countBytes = integerToBytes(count.items > 0 ? written : count.written, 4);
  expectEnd(doc, count, "*OBJECT_LIST");
  if (ctx.sink) {
    ctx.sink->fill(listAt, frameHead(header::ObjectList, 4 + streamed, p.missing) + countBytes);
    return {};
  }
  p.bytes.replace(0, 4, countBytes);
  return std::move(p).frame(header::ObjectList);
}

Bytes compileObject(Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  const Field keyword = doc.readField();
  // An object is a keyword line and its block; any other line here belongs to no object.
  if (doc.atEnd() || doc.peekField().text != "{") {
    doc.fail(keyword.line, std::string(keyword.text.substr(0, keyword.text.find_first_of("\t "))) +
                               " stands between the objects but opens no block (no { line follows it)");
  }
  if (const ObjectKind* kind = ctx.kinds.byKeyword(keyword.text); kind && kind->compile) {
    auto scope = doc.enter(keyword.text);
    return readItem(ctx, [&] { return kind->compile(ctx, parent); });
  }
  ctx.log.add("Could not Compile " + std::string(keyword.text));
  if (ctx.leftOut) ctx.leftOut->push_back({keyword.line, std::string(keyword.text)});
  auto scope = doc.enter(keyword.text);
  skipObject(ctx);
  return {};
}

void skipObject(Context& ctx) {
  DocumentReader& doc = ctx.doc;
  const Field first = doc.readField();
  ctx.skipped.emplace_back(38, '-');
  ctx.skipped.emplace_back(first.text);
  for (int depth = 1; depth > 0;) {
    // Reported where the block opens: that is where a brace is missing, not at the document's end.
    if (doc.atEnd()) {
      doc.fail(first.line > 1 ? first.line - 1 : 1,
               "the document ends inside this skipped block: its braces do not balance (a \"}\" is missing)");
    }
    const Field f = doc.readField();
    ctx.skipped.emplace_back(f.text);
    if (f.text == "{") ++depth;
    if (f.text == "}") --depth;
  }
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

namespace {

// Restores the writer's place when a list is done, so that notes name the enclosing item again.
struct PlaceGuard {
  explicit PlaceGuard(DocumentWriter& w) : out(w), saved(w.place()) {}
  ~PlaceGuard() { out.setPlace(saved); }
  PlaceGuard(const PlaceGuard&) = delete;
  PlaceGuard& operator=(const PlaceGuard&) = delete;
  DocumentWriter& out;
  std::string saved;
};

int32_t readListHead(Context& ctx, int level, std::string_view keyword, std::string_view countTag) {
  ctx.in.getBytes(8);
  ctx.in.getInteger();
  const int32_t count = ctx.in.getInteger();
  ctx.out.open(level, keyword);
  ctx.out.integer(level + 1, countTag, count);
  return count;
}

}  // namespace

void decompileMaterialList(Context& ctx, int level) {
  if (ctx.materialDepth >= kMaxMaterialDepth) throw NestedTooDeep(ctx.in.position());
  const DepthGuard depth(ctx.materialDepth);
  const PlaceGuard place(ctx.out);
  // Top-level materials are "material 2", their sub-materials "material 2.1".
  const std::string prefix = ctx.materialDepth == 1 ? std::string("material ") : place.saved + ".";
  const int32_t count = readListHead(ctx, level, "*MATERIAL_LIST", "*MATERIAL_COUNT");
  for (int32_t i = 0; i < count; ++i) {
    if (!ctx.kinds.decompileMaterial) {
      throw UnrecognisedChunk(ctx.in.peekAvailable(8), ctx.in.position());
    }
    ctx.out.setPlace(prefix + std::to_string(i + 1));
    ctx.kinds.decompileMaterial(ctx, level + 1);
  }
  ctx.out.close(level);
}

void decompileObjectList(Context& ctx, int level) {
  const PlaceGuard place(ctx.out);
  const int32_t count = readListHead(ctx, level, "*OBJECT_LIST", "*OBJECT_COUNT");
  ObjectsAhead ahead(ctx, count, level + 1);
  for (int32_t i = 0; i < count; ++i) {
    ctx.out.setPlace("object " + std::to_string(i + 1));
    if (ahead.take(i)) continue;
    ChunkHeader h;
    if (!ctx.in.peekHeader(h)) throw UnexpectedEnd(ctx.in.position());
    const ObjectKind* kind = ctx.kinds.byHeader(h);
    // An unknown kind ends the list here; the driver then stops on its header.
    if (!kind || !kind->decompile) break;
    kind->decompile(ctx, level + 1);
  }
  ctx.out.close(level);
}

}  // namespace gmf::decompiler
