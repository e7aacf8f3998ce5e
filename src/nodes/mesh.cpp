#include "nodes/mesh.hpp"

#include <algorithm>
#include <array>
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

Bytes read_ObjectGEOMesh(Context& frF, std::string_view, std::string_view objectName) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "*MESH"
  auto scope = doc.enter("*MESH");
  doc.readField();  // "{"
  const int32_t timeValue = ValueLine(doc, doc.readField()).count();
  const int32_t nv = ValueLine(doc, doc.readField()).integer();
  const int32_t nf = ValueLine(doc, doc.readField()).integer();
  int32_t ntv = 0;
  int32_t ncv = 0;
  int32_t materialRef = 0;
  int32_t backfaceCull = 0;
  size_t textureFacesLine = 0;
  size_t colourFacesLine = 0;

  Payload p;
  Bytes& b = p.bytes;
  // Room for the lists the counts promise (vertices, faces, normals and a few channels), and for the
  // headers of the chunks that hold the mesh, so that neither growing nor framing copies it. Pages
  // reserved and never written cost nothing; the document's size bounds what a false count asks.
  const auto items = [](int32_t n) { return static_cast<size_t>(std::max(n, 0)); };
  b.reserve(std::min(doc.unread().size(), 4096 + items(nv) * 12 * 3 + items(nf) * (16 + 48 + 12 * 4)));
  b.resize(24);  // the six counts, known once the block is read
  Sections sections(b);
  size_t closingLine = 0;
  for (;;) {
    const ValueLine line(doc, doc.readField());
    const std::string_view tag = line.tag();
    if (tag == "}") {
      closingLine = line.line();
      break;
    }
    if (tag == "*MESH_VERTEX_LIST") {
      sections.enter(Vertices, line);
      read_ObjectGEOList(frF, nv, ListKind::Reals, b);
    } else if (tag == "*MESH_FACE_LIST") {
      sections.enter(Faces, line);
      read_ObjectGEOList(frF, nf, ListKind::Face, b);
    } else if (tag == "*MESH_NUMTVERTEX") {
      ntv = line.integer();
    } else if (tag == "*MESH_NUMCVERTEX") {
      ncv = line.integer();
    } else if (tag == "*MESH_TVERTLIST") {
      sections.enter(TextureVertices, line);
      read_ObjectGEOList(frF, ntv, ListKind::Reals, b);
    } else if (tag == "*MESH_TFACELIST") {
      if (textureFacesLine == 0) textureFacesLine = line.line();
      sections.enter(TextureFaces, line);
      read_ObjectGEOList(frF, nf, ListKind::Indices, b);
    } else if (tag == "*MESH_CVERTLIST") {
      sections.enter(ColourVertices, line);
      read_ObjectGEOList(frF, ncv, ListKind::Reals, b);
    } else if (tag == "*MESH_CFACELIST") {
      if (colourFacesLine == 0) colourFacesLine = line.line();
      sections.enter(ColourFaces, line);
      read_ObjectGEOList(frF, nf, ListKind::Indices, b);
    } else if (tag == "*MESH_MAPPINGCHANNEL") {
      sections.enter(Mapping, line);
      read_MappingChannel(frF, line, nf, objectName, b);
      sections.addChannel();
    } else if (tag == "*MESH_NORMALS") {
      sections.enter(Normals, line);
      read_ObjectGEOList(frF, 4 * static_cast<int64_t>(nf), ListKind::Reals, b);
    } else if (tag == "*BACKFACE_CULL") {
      backfaceCull = line.integer();
    } else if (tag == "*MATERIAL_REF") {
      materialRef = line.integer();
    }
  }
  sections.finish();

  // The decompile reads each section by the counts alone: a mesh whose lists do not match them would
  // come back misread, so it is not written.
  const std::string object = objectName.empty() ? std::string("the mesh") : "object " + std::string(objectName);
  if (ntv <= 0 && sections.size(TextureFaces) > 0) {
    doc.fail(textureFacesLine, object + " has a *MESH_TFACELIST but no texture vertices");
  }
  if (ncv <= 0 && sections.size(ColourFaces) > 0) {
    doc.fail(colourFacesLine, object + " has a *MESH_CFACELIST but no colour vertices");
  }
  if (nf > 0 && sections.size(Normals) == 0) doc.fail(closingLine, object + " has faces but no *MESH_NORMALS list");
  const struct {
    Section section;
    size_t expected;
  } expected[] = {
      {Vertices, items(nv) * 12},
      {Faces, items(nf) * 16},
      {TextureVertices, ntv > 0 ? items(ntv) * 12 : 0},
      {TextureFaces, ntv > 0 ? items(nf) * 12 : 0},
      {ColourVertices, ncv > 0 ? items(ncv) * 12 : 0},
      {ColourFaces, ncv > 0 ? items(nf) * 12 : 0},
  };
  for (const auto& e : expected) {
    if (sections.size(e.section) != e.expected) {
      doc.fail(closingLine, object + ": " + std::string(keywordOf(e.section)) +
                                (sections.size(e.section) == 0 ? " is missing" : " does not match the mesh's counts"));
    }
  }

  const int32_t counts[] = {timeValue, nv, nf, ntv, ncv, materialRef};
  for (size_t i = 0; i < 6; ++i) sections.putAt(4 * i, counts[i]);
  appendInteger(b, backfaceCull);
  // The game's files store a mesh's length 7 short of its payload, 3 short when it has mapping channels.
  return std::move(p).frame(header::Mesh, sections.channels() > 0 ? 3 : 7);
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

namespace {

// "   5", "  42", "10000": right-aligned in four characters, or as many as the index needs.
void putFaceIndex(DocumentWriter& out, int32_t i) {
  int digits = 1;
  for (int32_t v = i; v >= 10; v /= 10) ++digits;
  if (digits < 4) out.put(std::string_view("   ", static_cast<size_t>(4 - digits)));
  out.putInt(i);
}

}  // namespace

void read_ObjectGEOMesh(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  in.getBytes(8);
  in.getInteger();
  const int32_t timeValue = in.getInteger();
  const int32_t nv = in.getInteger();
  const int32_t nf = in.getInteger();
  const int32_t ntv = in.getInteger();
  const int32_t ncv = in.getInteger();
  const int32_t materialRef = in.getInteger();

  const int tabs = preTabNum + 1;
  out.open(preTabNum, "*MESH");
  out.integer(tabs, "*TIMEVALUE", timeValue);
  out.integer(tabs, "*MESH_NUMVERTEX", nv);
  out.integer(tabs, "*MESH_NUMFACES", nf);
  out.open(tabs, "*MESH_VERTEX_LIST");
  writeRealItems(frF, tabs + 1, "*MESH_VERTEX", nv);
  out.close(tabs);

  out.open(tabs, "*MESH_FACE_LIST");
  const size_t faceList = in.position();
  for (int32_t i = 0; i < nf; ++i) {
    const int32_t a = in.getInteger();
    const int32_t b = in.getInteger();
    const int32_t c = in.getInteger();
    const int32_t id = in.getInteger();
    out.begin(tabs + 1).put("*MESH_FACE").tab();
    putFaceIndex(out, i);
    out.tab().put("A:   ").putInt(a).tab().put("B:   ").putInt(b).tab().put("C:   ").putInt(c);
    out.tab().put("*MESH_MTLID ").putInt(id).end();
  }
  out.close(tabs);

  read_MeshChannels(frF, preTabNum, MeshShape{nf, ntv, ncv, faceList});

  const int32_t backfaceCull = in.getInteger();
  out.integer(tabs, "*BACKFACE_CULL", backfaceCull);
  out.integer(tabs, "*MATERIAL_REF", materialRef);
  out.close(preTabNum);
}

}  // namespace gmf::decompiler
