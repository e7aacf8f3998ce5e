#include "nodes/geom_object.hpp"

#include <array>
#include <utility>

#include "nodes/mesh.hpp"
#include "nodes/node_tm.hpp"

namespace gmf {

namespace {

using records::Absent;
using records::Value;

constexpr std::string_view kMesh = "*MESH";

const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    // Written only for an object that has a parent.
    {.tag = "*NODE_PARENT", .value = Value::Text, .absent = Absent::Silent},
    {.tag = "*NODE_SHADEVERTS", .value = Value::Byte},
    kNodeTMRow,
};

const records::Record kGeomObject{.keyword = "*GEOMOBJECT",
                                  .header = header::GeomObject,
                                  .rows = kRows,
                                  .compileLog = "GEO",
                                  .decompileLog = "GEO"};

// The mesh ends the block: it is by far its largest part, and the mesh reader takes its own keyword line.
constexpr std::array<std::string_view, 1> kUntilMesh{kMesh};

}  // namespace

const records::Record& geomObjectRecord() { return kGeomObject; }

Bytes compileGeomObject(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  records::Compiled record = records::compileRecord(ctx, kGeomObject, parent, kUntilMesh);
  const Field mesh = doc.peekField();
  if (!mesh.text.starts_with(kMesh)) {
    doc.fail(mesh.line, "*GEOMOBJECT \"" + std::string(record.written) + "\" has no *MESH block");
  }
  // The object's header and fields, then the mesh built right behind them: the largest part of a
  // file is written once, in the buffer that becomes the object's chunk.
  const Payload& fields = record.payload;
  Bytes out(12, '\0');
  out.append(fields.bytes);
  const size_t meshAt = out.size();
  compiler::appendMesh(ctx, parent, record.written, out);
  const Field close = doc.readField();
  if (records::trimBlanks(close.text) != "}") {
    doc.fail(close.line, "expected } after the *MESH block of *GEOMOBJECT, found \"" +
                             std::string(close.text.substr(0, close.text.find('\t'))) + "\"");
  }
  const int64_t missing = fields.missing + shortfall(std::string_view(out).substr(meshAt));
  out.replace(0, 12, frameHead(header::GeomObject, static_cast<int64_t>(out.size() - 12), missing));
  return out;
}

void decompileGeomObject(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kGeomObject, level);
  records::expectChunk(ctx, header::Mesh);
  decompiler::decompileMesh(ctx, level + 1);
  ctx.out.close(level);
}

}  // namespace gmf
