#include "nodes/mesh.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "nodes/mesh_channels.hpp"

namespace gmf::compiler {

namespace {

// The payload's sections in the order the decompile reads them. Each list is appended in place as its
// keyword comes, so a mesh of any size is built in one buffer; a list that comes after a later section
// cannot be placed and is malformed.
enum Section : int {
  Vertices,
  Faces,
  TextureVertices,
  TextureFaces,
  Mapping,
  ColourVertices,
  ColourFaces,
  Normals,
  End,
};

std::string_view keywordOf(Section s) {
  switch (s) {
    case Vertices: return "*MESH_VERTEX_LIST";
    case Faces: return "*MESH_FACE_LIST";
    case TextureVertices: return "*MESH_TVERTLIST";
    case TextureFaces: return "*MESH_TFACELIST";
    case Mapping: return "*MESH_MAPPINGCHANNEL";
    case ColourVertices: return "*MESH_CVERTLIST";
    case ColourFaces: return "*MESH_CFACELIST";
    case Normals: return "*MESH_NORMALS";
    case End: break;
  }
  return "}";
}

class Sections {
 public:
  explicit Sections(Bytes& b) : b_(b) {}

  // Moves the write place to section s; the caller then appends its items.
  void enter(Section s, const ValueLine& at) {
    if (s < current_) {
      at.fail(std::string(keywordOf(s)) + " stands after " + std::string(keywordOf(static_cast<Section>(current_))) +
              "; the mesh's lists must keep their order");
    }
    if (s == current_) {
      if (s == Normals) b_.resize(start_[Normals]);  // a later normals block replaces the earlier one
      return;
    }
    advance(s);
  }

  void addChannel() { ++channels_; }
  int32_t channels() const { return channels_; }

  void finish() {
    advance(End);
    if (channels_ > 0) putAt(countAt_, channels_);
  }

  // Bytes written for section s (after finish()).
  size_t size(Section s) const { return start_[s + 1] - start_[s]; }

  void putAt(size_t at, int32_t v) { b_.replace(at, 4, integerToBytes(v, 4)); }

 private:
  // The mapping block is never empty: a presence flag stands there even without channels.
  void advance(Section s) {
    for (int k = current_ + 1; k <= s; ++k) {
      start_[k] = b_.size();
      if (k != Mapping) continue;
      appendInteger(b_, s == Mapping ? 1 : 0);
      if (s == Mapping) {
        countAt_ = b_.size();
        appendInteger(b_, 0);  // the channel count, known at finish()
      }
    }
    current_ = s;
  }

  Bytes& b_;
  int current_ = -1;
  std::array<size_t, End + 1> start_{};
  size_t countAt_ = 0;
  int32_t channels_ = 0;
};

}  // namespace

// The mesh's own lines, by tag. The lists need their counts first, so a count line must come before
// its list; the order of the lists themselves is the binary's (see Sections).
enum MeshRow : size_t {
  TimeValue,
  VertexCount,
  FaceCount,
  VertexList,
  FaceList,
  TextureVertexCount,
  TextureFaceCount,
  TextureVertexList,
  TextureFaceList,
  ColourVertexCount,
  ColourFaceCount,
  ColourVertexList,
  ColourFaceList,
  MappingChannel,
  NormalsList,
  BackfaceCull,
  MaterialRef,
};
constexpr TagLines::Row kMeshRows[] = {
    {"*TIMEVALUE"},
    {"*MESH_NUMVERTEX"},
    {"*MESH_NUMFACES"},
    {"*MESH_VERTEX_LIST"},
    {"*MESH_FACE_LIST"},
    {"*MESH_NUMTVERTEX", {}, false},
    {"*MESH_NUMTFACES", "*MESH_NUMTVFACES", false},  // the game's exporter writes the second
    {"*MESH_TVERTLIST", {}, false},
    {"*MESH_TFACELIST", {}, false},
    {"*MESH_NUMCVERTEX", {}, false},
    {"*MESH_NUMCFACES", "*MESH_NUMCVFACES", false},
    {"*MESH_CVERTLIST", {}, false},
    {"*MESH_CFACELIST", {}, false},
    {"*MESH_MAPPINGCHANNEL", {}, false, true},  // one block per channel
    {"*MESH_NORMALS", {}, false},
    {"*BACKFACE_CULL"},
    {"*MATERIAL_REF"},
};

Bytes compileMesh(Context& ctx, std::string_view parent, std::string_view objectName) {
  Bytes out;
  appendMesh(ctx, parent, objectName, out);
  return out;
}

void appendMesh(Context& ctx, std::string_view, std::string_view objectName, Bytes& out) {
  DocumentReader& doc = ctx.doc;
  if (const Field keyword = doc.readField(); keyword.text != "*MESH") {
    doc.fail(keyword.line, "expected *MESH, not " + std::string(keyword.text.substr(0, keyword.text.find('\t'))));
  }
  auto scope = doc.enter("*MESH");
  doc.open();
  int32_t timeValue = 0;
  int32_t nv = 0;
  int32_t nf = 0;
  int32_t ntv = 0;
  int32_t ncv = 0;
  int32_t materialRef = 0;
  int32_t backfaceCull = 0;
  const std::string object = objectName.empty() ? std::string("the mesh") : "object " + std::string(objectName);

  // The chunk is built in place after what out holds: its header, known last, at headAt, and its
  // payload from base on.
  Bytes& b = out;
  const size_t headAt = b.size();
  const size_t base = headAt + 12;
  const size_t reserveAt = doc.unread().size();
  b.resize(base + 24);  // the header and the six counts, known once the block is read
  Sections sections(b);
  TagLines lines(kMeshRows, "*MESH");
  size_t faceListAt = static_cast<size_t>(-1);
  // A list needs the lines of its counts before it, and a face count line that says the mesh's count.
  auto counted = [&](const ValueLine& line, std::initializer_list<MeshRow> rows) {
    for (MeshRow r : rows) {
      if (lines.lineOf(r) == 0) {
        line.fail(std::string(line.tag()) + " needs its " + std::string(kMeshRows[r].tag) + " line before it");
      }
    }
  };
  auto items = [](int32_t n) { return static_cast<int64_t>(std::max(n, 0)); };
  // The face lists of the channels hold one item per face; their own count lines must say so.
  auto faceCountLine = [&](MeshRow countRow) {
    return lines.lineOf(countRow) != 0 ? lines.lineOf(countRow) : lines.lineOf(FaceCount);
  };
  size_t closingLine = 0;
  for (;;) {
    const Field f = doc.readField();
    if (f.text == "}") {
      closingLine = f.line;
      break;
    }
    if (f.text.empty()) continue;
    const ValueLine line(doc, f);
    const auto row = static_cast<MeshRow>(lines.take(line));
    switch (row) {
      case TimeValue: timeValue = line.count(); break;
      case VertexCount: nv = line.integer(); break;
      case FaceCount: {
        nf = line.integer();
        // Room for the lists the counts promise (vertices, faces, normals and a few channels), and for
        // the headers of the chunks that hold the mesh, so that neither growing nor framing copies it.
        // Pages reserved and never written cost nothing; the document's size bounds what a false count asks.
        b.reserve(base + std::min<size_t>(reserveAt, 4096 + static_cast<size_t>(items(nv)) * 12 * 3 +
                                                         static_cast<size_t>(items(nf)) * (16 + 48 + 12 * 4)));
        break;
      }
      case TextureVertexCount: ntv = line.integer(); break;
      case ColourVertexCount: ncv = line.integer(); break;
      case TextureFaceCount:
      case ColourFaceCount:
        counted(line, {FaceCount});
        if (line.integer() != nf) {
          line.fail(std::string(line.tag()) + " is " + std::string(line.part(1)) + ", but the mesh has " +
                    std::to_string(nf) + " faces (*MESH_NUMFACES)");
        }
        break;
      case VertexList:
        counted(line, {VertexCount});
        sections.enter(Vertices, line);
        compileMeshList(ctx, {"*MESH_VERTEX_LIST", "*MESH_VERTEX", {}, "*MESH_NUMVERTEX", lines.lineOf(VertexCount), items(nv), {}, 0},
                           ListKind::Reals, b);
        break;
      case FaceList:
        counted(line, {FaceCount});
        sections.enter(Faces, line);
        faceListAt = b.size();
        compileMeshList(ctx,
                           {"*MESH_FACE_LIST", "*MESH_FACE", {}, "*MESH_NUMFACES", lines.lineOf(FaceCount), items(nf),
                            "vertices", items(nv)},
                           ListKind::Face, b);
        break;
      case TextureVertexList:
        counted(line, {TextureVertexCount});
        sections.enter(TextureVertices, line);
        compileMeshList(ctx,
                           {"*MESH_TVERTLIST", "*MESH_TVERT", {}, "*MESH_NUMTVERTEX", lines.lineOf(TextureVertexCount),
                            items(ntv), {}, 0},
                           ListKind::Reals, b);
        break;
      case TextureFaceList:
        counted(line, {FaceCount, TextureVertexCount});
        // The decompile reads texture faces only beside texture vertices.
        if (ntv <= 0) line.fail(object + " has a *MESH_TFACELIST but no texture vertices");
        sections.enter(TextureFaces, line);
        compileMeshList(ctx,
                           {"*MESH_TFACELIST", "*MESH_TFACE", {}, kMeshRows[TextureFaceCount].tag,
                            faceCountLine(TextureFaceCount), items(nf), "texture vertices", items(ntv)},
                           ListKind::Indices, b);
        break;
      case ColourVertexList:
        counted(line, {ColourVertexCount});
        sections.enter(ColourVertices, line);
        // gmfkit names colour items as texture items; the game's exporter has names of their own.
        compileMeshList(ctx,
                           {"*MESH_CVERTLIST", "*MESH_TVERT", "*MESH_VERTCOL", "*MESH_NUMCVERTEX",
                            lines.lineOf(ColourVertexCount), items(ncv), {}, 0},
                           ListKind::Reals, b);
        break;
      case ColourFaceList:
        counted(line, {FaceCount, ColourVertexCount});
        if (ncv <= 0) line.fail(object + " has a *MESH_CFACELIST but no colour vertices");
        sections.enter(ColourFaces, line);
        compileMeshList(ctx,
                           {"*MESH_CFACELIST", "*MESH_TFACE", "*MESH_CFACE", kMeshRows[ColourFaceCount].tag,
                            faceCountLine(ColourFaceCount), items(nf), "colour vertices", items(ncv)},
                           ListKind::Indices, b);
        break;
      case MappingChannel:
        counted(line, {FaceCount});
        sections.enter(Mapping, line);
        compileMappingChannel(ctx, line, nf, objectName, b);
        sections.addChannel();
        break;
      case NormalsList: {
        counted(line, {FaceCount});
        sections.enter(Normals, line);
        ListSpec spec{"*MESH_NORMALS", "*MESH_FACENORMAL", {}, "*MESH_NUMFACES", lines.lineOf(FaceCount), 4 * items(nf), {}, 0};
        if (faceListAt != static_cast<size_t>(-1)) spec.faceListAt = faceListAt;
        compileMeshList(ctx, spec, ListKind::Normals, b);
        break;
      }
      case BackfaceCull: backfaceCull = line.integer(); break;
      case MaterialRef: materialRef = line.integer(); break;
    }
  }
  lines.checkComplete(doc, closingLine, "the mesh of " + object);
  sections.finish();

  // The decompile reads each section by the counts alone: a mesh whose lists do not match them would
  // come back misread, so it is not written.
  if (nf > 0 && sections.size(Normals) == 0) doc.fail(closingLine, object + " has faces but no *MESH_NORMALS list");
  const struct {
    Section section;
    size_t expected;
  } expected[] = {
      {TextureVertices, ntv > 0 ? static_cast<size_t>(items(ntv)) * 12 : 0},
      {TextureFaces, ntv > 0 ? static_cast<size_t>(items(nf)) * 12 : 0},
      {ColourVertices, ncv > 0 ? static_cast<size_t>(items(ncv)) * 12 : 0},
      {ColourFaces, ncv > 0 ? static_cast<size_t>(items(nf)) * 12 : 0},
  };
  for (const auto& e : expected) {
    if (sections.size(e.section) != e.expected) {
      doc.fail(closingLine, object + ": " + std::string(keywordOf(e.section)) +
                                (sections.size(e.section) == 0 ? " is missing" : " does not match the mesh's counts"));
    }
  }

  const int32_t counts[] = {timeValue, nv, nf, ntv, ncv, materialRef};
  for (size_t i = 0; i < 6; ++i) sections.putAt(base + 4 * i, counts[i]);
  appendInteger(b, backfaceCull);
  // The game's files store a mesh's length 7 short of its payload, 3 short when it has mapping channels;
  // the payload rule 5 short either way.
  b.replace(headAt, 12, frameHead(header::Mesh, static_cast<int64_t>(b.size() - base), 0,
                                  sections.channels() > 0 ? uncounted::MeshWithChannels : uncounted::Mesh));
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

namespace {

// "   5", "  42", "10000": a face number i >= 0 right-aligned in four characters, or as many as it
// needs.
char* putFaceIndex(char* at, int32_t i) {
  std::memcpy(at, "   ", 3);
  return writeInt(at + (i < 10) + (i < 100) + (i < 1000), i);
}

// Writes the literal s, without its terminator, at `at`; returns the end.
template <size_t N>
char* putLiteral(char* at, const char (&s)[N]) {
  std::memcpy(at, s, N - 1);
  return at + N - 1;
}

}  // namespace

void decompileMesh(Context& ctx, int level) {
  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  in.getBytes(8);
  in.getInteger();
  const int32_t timeValue = in.getInteger();
  const int32_t nv = in.getInteger();
  const int32_t nf = in.getInteger();
  const int32_t ntv = in.getInteger();
  const int32_t ncv = in.getInteger();
  const int32_t materialRef = in.getInteger();

  const int tabs = level + 1;
  out.open(level, "*MESH");
  out.integer(tabs, "*TIMEVALUE", timeValue);
  out.integer(tabs, "*MESH_NUMVERTEX", nv);
  out.integer(tabs, "*MESH_NUMFACES", nf);
  out.open(tabs, "*MESH_VERTEX_LIST");
  writeRealItems(ctx, tabs + 1, "*MESH_VERTEX", nv);
  out.close(tabs);

  out.open(tabs, "*MESH_FACE_LIST");
  const size_t faceList = in.position();
  const std::string prefix = DocumentWriter::linePrefix(tabs + 1, "*MESH_FACE");
  // The face number and four integers, each with its label.
  constexpr size_t longest = 5 * kMaxNumberText + 40;
  for (int32_t i = 0; i < nf; ++i) {
    const int32_t a = in.getInteger();
    const int32_t b = in.getInteger();
    const int32_t c = in.getInteger();
    const int32_t id = in.getInteger();
    char* at = putFaceIndex(out.beginLine(prefix, longest), i);
    at = writeInt(putLiteral(at, "\tA:   "), a);
    at = writeInt(putLiteral(at, "\tB:   "), b);
    at = writeInt(putLiteral(at, "\tC:   "), c);
    out.endLine(writeInt(putLiteral(at, "\t*MESH_MTLID "), id));
  }
  out.close(tabs);

  decompileMeshChannels(ctx, level, MeshShape{nf, ntv, ncv, faceList});

  const int32_t backfaceCull = in.getInteger();
  out.integer(tabs, "*BACKFACE_CULL", backfaceCull);
  out.integer(tabs, "*MATERIAL_REF", materialRef);
  out.close(level);
}

}  // namespace gmf::decompiler
