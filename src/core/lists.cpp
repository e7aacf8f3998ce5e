#include "core/lists.hpp"

#include <utility>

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

// Reads the "{" and count lines of a list; returns the count as written and the number of items.
struct ListCount {
  int32_t written;
  int32_t items;
};

ListCount readCount(DocumentReader& doc) {
  doc.readField();
  const ValueLine line(doc, doc.readField());
  return {line.integer(), line.count()};
}

}  // namespace

Bytes read_MaterialList(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  if (frF.materialDepth >= kMaxMaterialDepth) {
    doc.fail(doc.nextLine() - 1, "materials nested deeper than " + std::to_string(kMaxMaterialDepth) + " levels");
  }
  const DepthGuard depth(frF.materialDepth);
  auto scope = doc.enter("*MATERIAL_LIST");
  const ListCount count = readCount(doc);
  Payload p;
  appendInteger(p.bytes, count.written);
  for (int32_t i = 0; i < count.items; ++i) {
    if (!frF.kinds.compileMaterial) doc.fail(doc.nextLine(), "materials cannot be compiled by this build");
    p.embed(frF.kinds.compileMaterial(frF, parent));
  }
  doc.readField();
  return p.frame(header::MaterialList);
}

Bytes read_ObjectList(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  auto scope = doc.enter("*OBJECT_LIST");
  const ListCount count = readCount(doc);
  Payload p;
  // The list is nearly all of a large file, and its binary is a fraction of its text. Reserved pages
  // that are never written cost nothing, and the room spares the copies of a growing buffer.
  p.bytes.reserve(doc.unread().size() / 2 + 4096);
  appendInteger(p.bytes, 0);
  int32_t written = 0;
  for (int32_t i = 0; i < count.items; ++i) {
    Bytes object = read_Object(frF, parent);
    if (object.empty()) continue;
    p.embed(std::move(object));
    ++written;
  }
  // The count is what the list holds: a skipped object is not counted. A count that reads no
  // items at all is kept as written.
  const Bytes countBytes = integerToBytes(count.items > 0 ? written : count.written, 4);
  p.bytes.replace(0, 4, countBytes);
  doc.readField();
  return std::move(p).frame(header::ObjectList);
}

Bytes read_Object(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  const Field keyword = doc.readField();
  if (const ObjectKind* kind = frF.kinds.byKeyword(keyword.text); kind && kind->compile) {
    auto scope = doc.enter(keyword.text);
    return kind->compile(frF, parent);
  }
  frF.log.add("Could not Compile " + std::string(keyword.text));
  if (frF.leftOut) frF.leftOut->push_back({keyword.line, std::string(keyword.text)});
  auto scope = doc.enter(keyword.text);
  read_ObjectSkip(frF);
  return {};
}

void read_ObjectSkip(Context& frF) {
  DocumentReader& doc = frF.doc;
  const Field first = doc.readField();
  frF.skipped.emplace_back(38, '-');
  frF.skipped.emplace_back(first.text);
  for (int depth = 1; depth > 0;) {
    // Reported where the block opens: that is where a brace is missing, not at the document's end.
    if (doc.atEnd()) {
      doc.fail(first.line > 1 ? first.line - 1 : 1,
               "the document ends inside this skipped block: its braces do not balance (a \"}\" is missing)");
    }
    const Field f = doc.readField();
    frF.skipped.emplace_back(f.text);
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

int32_t readListHead(Context& frF, int preTabNum, std::string_view keyword, std::string_view countTag) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const int32_t count = frF.in.getInteger();
  frF.out.open(preTabNum, keyword);
  frF.out.integer(preTabNum + 1, countTag, count);
  return count;
}

}  // namespace

void read_MaterialList(Context& frF, int preTabNum) {
  if (frF.materialDepth >= kMaxMaterialDepth) throw NestedTooDeep(frF.in.position());
  const DepthGuard depth(frF.materialDepth);
  const PlaceGuard place(frF.out);
  // Top-level materials are "material 2", their sub-materials "material 2.1".
  const std::string prefix = frF.materialDepth == 1 ? std::string("material ") : place.saved + ".";
  const int32_t count = readListHead(frF, preTabNum, "*MATERIAL_LIST", "*MATERIAL_COUNT");
  for (int32_t i = 0; i < count; ++i) {
    if (!frF.kinds.decompileMaterial) {
      throw UnrecognisedChunk(frF.in.peekAvailable(8), frF.in.position());
    }
    frF.out.setPlace(prefix + std::to_string(i + 1));
    frF.kinds.decompileMaterial(frF, preTabNum + 1);
  }
  frF.out.close(preTabNum);
}

void read_ObjectList(Context& frF, int preTabNum) {
  const PlaceGuard place(frF.out);
  const int32_t count = readListHead(frF, preTabNum, "*OBJECT_LIST", "*OBJECT_COUNT");
  for (int32_t i = 0; i < count; ++i) {
    frF.out.setPlace("object " + std::to_string(i + 1));
    ChunkHeader h;
    if (!frF.in.peekHeader(h)) throw UnexpectedEnd(frF.in.position());
    const ObjectKind* kind = frF.kinds.byHeader(h);
    // An unknown kind ends the list here; the driver then stops on its header.
    if (!kind || !kind->decompile) break;
    kind->decompile(frF, preTabNum + 1);
  }
  frF.out.close(preTabNum);
}

}  // namespace gmf::decompiler
